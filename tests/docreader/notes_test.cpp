// Headers, footers and notes through the reader: which header and footer each page draws,
// redefinitions, note numbers, the note areas, and end tags outside their groups.
#include <functional>
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using layouttest::ItemTrace;
using Texts = std::vector<std::string>;

std::string header(unsigned flags, const char* variant, const std::string& text) {
    return tag("HF2", {"0", "0", "5", "80", "1"}) + text +
           tag("HFX", {"0", hex(flags), "0", variant});
}
std::string footer(unsigned flags, const char* variant, const std::string& text) {
    return tag("HF1", {"0", "0", "5", "80", "1"}) + text +
           tag("HFX", {"0", hex(flags), "0", variant});
}
// A note of the type with the number's two bytes, in the full text width.
std::string note(unsigned type, unsigned high, unsigned low, const std::string& text) {
    return tag("FNT", {hex(type), hex(high), hex(low), "0", "0", "0", "0", "0", "0", "5", "80"}) +
           text + tag("EFN");
}

class NotesTest : public doctest::ReaderTest {
  protected:
    // Each part of the document on a page of its own: the parts are read one after the
    // other, with a page break between them, and the document ended after the last.
    void run(const std::vector<std::string>& parts,
             const std::function<void(FrameRecord&)>& setup = nullptr) {
        reset_reader_state();
        ASSERT_EQ(vantrel_open_document(), 0);
        set_reader_current_frame(main_frame_record());
        if (setup) {
            setup(main_frame_record());
        }
        device.clear_log();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            feed(parts[i]);
            for (int step = process_ICF(); step != 255; step = process_ICF()) {
                ASSERT_GE(step, 0);
            }
            stream_close();
            if (i + 1 < parts.size()) {
                // As the page-break tag ends a page.
                FrameRecord& main = main_frame_record();
                if (line_holds_content(main)) {
                    ASSERT_EQ(vantrel_add_to_document(main, item_new_line, nullptr), 0);
                }
                ASSERT_EQ(vantrel_close_page(false), 0);
            }
        }
        ASSERT_EQ(vantrel_end_processing(), 0);
    }
    // The text runs each page shows, in drawing order.
    std::vector<Texts> pages() const {
        std::vector<Texts> out;
        for (const std::string& call : device.log) {
            if (call.rfind("begin_page", 0) == 0) {
                out.emplace_back();
            } else if (call.rfind("show_text(", 0) == 0 && !out.empty()) {
                out.back().push_back(call.substr(10, call.size() - 11));
            }
        }
        return out;
    }
    // The characters handed to frames of the kind.
    static std::string text_of(const ItemTrace& trace, int kind) {
        std::string out;
        for (const auto& item : trace.items) {
            if (item.kind == kind && item.item == item_character) {
                out += static_cast<char>(item.value);
            }
        }
        return out;
    }
};

TEST_F(NotesTest, EachPageDrawsTheHeaderAndFooterThatApplyToIt) {
    struct Case {
        const char* what;
        std::string definitions; // at the top of the first page
        std::vector<Texts> pages;
    };
    const std::vector<Case> cases = {
        {"every page", header(0x04, "0", "H"), {{"H", "p1"}, {"H", "p2"}, {"H", "p3"}}},
        {"header number 2 on every page",
         header(0x05, "0", "H"),
         {{"H", "p1"}, {"H", "p2"}, {"H", "p3"}}},
        {"odd pages", header(0x09, "0", "H"), {{"H", "p1"}, {"p2"}, {"H", "p3"}}},
        {"even pages", header(0x11, "0", "H"), {{"p1"}, {"H", "p2"}, {"p3"}}},
        {"abandoned", header(0x01, "0", "H"), {{"p1"}, {"p2"}, {"p3"}}},
        {"first page only", header(0x04, "1", "H"), {{"H", "p1"}, {"p2"}, {"p3"}}},
        {"not on the first page", header(0x04, "2", "H"), {{"p1"}, {"H", "p2"}, {"H", "p3"}}},
        {"a first-page header shuts out the other on page 1",
         header(0x04, "1", "A") + header(0x05, "0", "B"),
         {{"A", "p1"}, {"B", "p2"}, {"B", "p3"}}},
        {"a footer on every page under a header on odd pages",
         header(0x09, "0", "H") + footer(0x06, "0", "F"),
         {{"H", "F", "p1"}, {"F", "p2"}, {"H", "F", "p3"}}},
        {"a second header of the same number before any text replaces the first",
         header(0x04, "0", "A") + header(0x04, "0", "B"),
         {{"B", "p1"}, {"B", "p2"}, {"B", "p3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.clear_log();
        run({c.definitions + "p1", "p2", "p3"});
        EXPECT_EQ(pages(), c.pages);
    }
}

TEST_F(NotesTest, TheHeaderTagsAlignmentPlacesItsLines) {
    // The header's text runs from 720 to 11520; "H" is 100 wide.
    const struct {
        const char* alignment;
        std::int32_t x;
    } cases[] = {{"0", 6070}, {"1", 720}, {"2", 11420}, {"7", 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        device.texts.clear();
        run({tag("HF2", {"0", "0", "5", "80", c.alignment}) + "H" +
             tag("HFX", {"0", "4", "0", "0"}) + "p1"});
        ASSERT_FALSE(device.texts.empty());
        EXPECT_EQ(device.texts[0].text, "H");
        EXPECT_EQ(device.texts[0].x, c.x);
    }
}

TEST_F(NotesTest, AHeaderRedefinedAfterTextTakesOverFromTheNextPage) {
    run({header(0x04, "0", "A") + "p1" + header(0x04, "0", "B"), "p2", "p3"});
    EXPECT_EQ(pages(), (std::vector<Texts>{{"A", "p1"}, {"B", "p2"}, {"B", "p3"}}));
}

TEST_F(NotesTest, AFootnoteNumberStandsInTheTextAndAtTheStartOfTheNote) {
    ItemTrace trace;
    run({"see" + note(0, 0, 12, "note") + "more"});
    EXPECT_EQ(text_of(trace, main_frame), "see12more");
    EXPECT_EQ(text_of(trace, footnote_frame), "12note");
    ASSERT_EQ(pages(), (std::vector<Texts>{{"see", "12", "more", "12", "note"}}));
    // The note area sits at the foot of the page, below the text.
    ASSERT_EQ(device.texts.size(), 5u);
    EXPECT_GT(device.texts[4].y, 14000);
    EXPECT_LT(device.texts[0].y, 1500);
}

TEST_F(NotesTest, EndnotesFollowTheLastPageOfText) {
    run({"body" + note(2, 0, 1, "first") + note(2, 0, 2, "second"), "last"});
    const std::vector<Texts> got = pages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Texts{"body", "1", "2"}));
    EXPECT_EQ(got[1], (Texts{"last"}));
    EXPECT_EQ(got[2], (Texts{"1", "first", "2", "second"}));
}

TEST_F(NotesTest, EndTagsOutsideTheirGroupsDoNothing) {
    ItemTrace trace;
    run({"a" + tag("EFN") + "b" + tag("HFX", {"0", "4", "0", "0"}) + "c" +
         tag("FNT", {"0", "0", "1", "0", "0", "0", "0", "0", "0", "5", "80"}) + "n" +
         tag("HFX", {"0", "4", "0", "0"}) + tag("EFN") + "d"});
    EXPECT_EQ(text_of(trace, main_frame), "abc1d");
    EXPECT_EQ(text_of(trace, footnote_frame), "1n");
    EXPECT_EQ(pages(), (std::vector<Texts>{{"abc", "1", "d", "1", "n"}}));
}

TEST_F(NotesTest, AFootnoteThatNoLongerFitsBelowItsLineBreaksThePageFirst) {
    // Four lines fit the page; the third line's note of two lines does not fit below it, so
    // the line and its note go to the next page, where the note's room leaves none for l4.
    run({"l1" + tag("HNL") + "l2" + tag("HNL") + "l3" + note(0, 0, 1, "n1" + tag("HNL") + "n2") +
         tag("HNL") + "l4" + tag("HNL")},
        [](FrameRecord& main) { main.height = main.default_height = 2440; });
    EXPECT_EQ(pages(), (std::vector<Texts>{{"l1", "l2"}, {"l3", "1", "1", "n1", "n2"}, {"l4"}}));
}

TEST_F(NotesTest, AFailedPageBreakBeforeAFootnoteEndsProcessing) {
    reset_reader_state();
    ASSERT_EQ(vantrel_open_document(), 0);
    FrameRecord& main = main_frame_record();
    main.height = main.default_height = 2440;
    set_reader_current_frame(main);
    device.status = -7; // every drawing call of the page fails
    feed("l1" + tag("HNL") + "l2" + tag("HNL") + "l3" + note(0, 0, 1, "n1" + tag("HNL") + "n2"));
    int step = 0;
    while (step >= 0 && step != 255) {
        step = process_ICF();
    }
    EXPECT_EQ(step, -7);
}

TEST_F(NotesTest, AFrameThatCannotBeOpenedEndsProcessing) {
    reset_reader_state();
    ASSERT_EQ(vantrel_open_document(), 0);
    set_reader_current_frame(main_frame_record());
    for (int i = 1; i < kMaxFrames; ++i) {
        open_frame(APO_frame, 0, 0, 0, 100, 100);
    }
    for (const std::string& input :
         {tag("HF2", {"0", "0", "5", "80", "1"}) + "H", note(0, 0, 1, "n")}) {
        feed(input);
        int step = 0;
        while (step >= 0 && step != 255) {
            step = process_ICF();
        }
        EXPECT_EQ(step, -status_no_room);
        EXPECT_EQ(reader_current_frame().kind, main_frame);
        stream_close();
    }
}

TEST_F(NotesTest, ANoteOfAnotherTypeIsDroppedWhole) {
    ItemTrace trace;
    run({"a" + note(1, 0, 1, "gone") + "b"});
    EXPECT_EQ(trace.text(), "ab");
}

} // namespace
