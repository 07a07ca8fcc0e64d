// The dispatcher: characters, tags, the skips of groups and the revision setting.
#include <functional>
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using layouttest::ItemTrace;
using layouttest::TracedItem;

const std::string R(1, rs);
// Strings and not characters, so that they can be joined to the input and expected texts with +.
const std::string U(1, us);

using Prepare = std::function<void(FrameRecord& main)>;

// One input with the items it must add. When exits is true, result is compared with the exit code;
// otherwise it is 0 for a normal end of input or the negative step that stopped the loop.
struct DispatchCase {
    const char* what;
    std::string input;
    std::vector<TracedItem> items;
    int result = 0; // of the processing loop, or the exit code
    bool exits = false;
    Prepare setup = nullptr;
};

std::vector<TracedItem> chars(int kind, const std::string& text) {
    std::vector<TracedItem> out;
    // Read as unsigned, so a byte above 127 is expected as 128 to 255 and not as a negative value.
    for (unsigned char c : text) {
        out.push_back({kind, item_character, c});
    }
    return out;
}

std::vector<TracedItem> operator+(std::vector<TracedItem> a, const std::vector<TracedItem>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the cases below, mode 2 is expected where deleted text begins and mode 0 where it ends.
TracedItem revision(int mode) {
    return {main_frame, item_revision_mode, mode};
}

class DispatchTest : public doctest::ReaderTest {
  protected:
    // The steps of vantrel_begin_processing, with a setup between opening the document and
    // the first step, and the trace started at the first step.
    void run(const DispatchCase& c) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        reset_reader_state();
        ASSERT_EQ(vantrel_open_document(), 0);
        FrameRecord& main = main_frame_record();
        // The main frame is made current before the setup runs, so a setup may replace it with a
        // header or note frame.
        set_reader_current_frame(main);
        if (c.setup) {
            c.setup(main);
        }
        // Started after the setup, so items added while opening the document or a frame do not
        // count.
        ItemTrace trace;
        int result = 0;
        const int code = rt::exit_code([&] {
            for (;;) {
                // 255 means the input is used up and a negative step is a failure; on any other
                // value the loop goes on.
                const int step = process_ICF();
                if (step == 255) {
                    result = 0;
                    return;
                }
                if (step < 0) {
                    result = step;
                    return;
                }
            }
        });
        if (c.exits) {
            EXPECT_EQ(code, c.result);
        } else {
            // Here -1 stands for a run that returned without exiting. It is separate from a result
            // of -1, which an unclosed group gives.
            EXPECT_EQ(code, -1) << "no exit";
            EXPECT_EQ(result, c.result);
        }
        // Compared after an exit as well: items added before a fatal byte must still be there.
        EXPECT_EQ(trace.items, c.items);
        // Several cases run within one test, so each has to release its document and close its
        // input before the next one feeds the same file name.
        release_document();
        stream_close();
        close_all_files();
    }

    Prepare in_frame(int kind) {
        return [this, kind](FrameRecord&) {
            // The frame is opened when the setup is called, with a document already open, and not
            // while the list of cases is being built. Text read afterwards is expected under the
            // new frame's kind.
            set_reader_current_frame(open_frame(kind, 1, 0, 0, 12240, 1440));
        };
    }
};

Prepare in_table(int current_column) {
    return [current_column](FrameRecord& main) {
        main.column_mode = 2;
        // Columns 1 and 2 are in use, so a current column of 2 keeps its text and 3 lies beyond
        // them and drops it.
        main.columns_in_use = 2;
        main.first_column = 1;
        main.current_column = current_column;
    };
}

// Groups are dropped by depth, not up to the first end tag. In the twice nested hidden group the
// depth goes 1, 2, 1, 0, so h3 is still hidden and b is the next character shown. With two BHT and
// one EHT the depth is still 1 when the input ends, which gives -1. A tag cut off by the end of
// input is no error.
TEST_F(DispatchTest, Cases) {
    const Prepare column_mode = [](FrameRecord& main) { main.column_mode = 1; };
    // The first five bytes of the DTX tag are ESC, GS and the name, so the deleted text follows
    // directly. A US ends it and takes one more byte with it, whether RS or x; an RS ends it
    // alone. In the column-mode case the inner BCM and ECM are dropped as a pair, the second ECM
    // closes the dropped group, and the third ends the mode that the setup had set, which adds the
    // vertical move and the line start.
    const std::vector<DispatchCase> cases = {
        {"empty input", "", {}},
        {"text", "ab", chars(main_frame, "ab")},
        {"unknown tag with a nested tag in a parameter",
         "a" + tag("ZZZ", {"x" + tag("UCS", {"41"}) + "y", "2"}) + "b", chars(main_frame, "ab")},
        {"a tag that adds no item, with parameters", "a" + tag("SUM", {"0", "1"}) + "b",
         chars(main_frame, "ab")},
        {"lower-case name never matches", "a" + tag("bHT") + "b" + tag("hNL") + "c",
         chars(main_frame, "abc")},
        {"ESC without GS", "a" + raw({0x1B, 'A'}) + "b", chars(main_frame, "a"), 5, true},
        {"end of input after ESC", "a" + raw({0x1B}), chars(main_frame, "a")},
        {"end of input in a name", "a" + raw({0x1B, 0x1D, 'H'}), chars(main_frame, "a")},
        {"hidden group nested twice",
         "a" + tag("BHT") + "h1" + tag("BHT") + "h2" + tag("EHT") + "h3" + tag("EHT") + "b",
         chars(main_frame, "ab")},
        {"hidden group unclosed", "a" + tag("BHT") + "x" + tag("BHT") + "y" + tag("EHT"),
         chars(main_frame, "a"), -1},
        {"hidden group holding other groups' ends",
         "a" + tag("BHT") + tag("ECM") + tag("EFN") + "x" + tag("EHT") + "b",
         chars(main_frame, "ab")},
        {"main-frame tags alone dropped in a header",
         "a" + tag("DID", {"1"}) + "b" + tag("HTM", {"1", "2"}) + "c", chars(header_frame, "abc"),
         0, false, in_frame(header_frame)},
        {"a note inside a header dropped whole",
         "a" + tag("FNT", {"0", "0", "1"}) + "note" + tag("EFN") + "b", chars(header_frame, "ab"),
         0, false, in_frame(header_frame)},
        {"a header inside a note dropped whole",
         "a" + tag("HF2", {"0", "0", "1", "1", "0"}) + "hdr" + tag("HFX", {"4", "0"}) + "b",
         chars(footnote_frame, "ab"), 0, false, in_frame(footnote_frame)},
        {"an unclosed note inside a header", "a" + tag("FNT", {"0", "0", "1"}) + "note",
         chars(header_frame, "a"), -1, false, in_frame(header_frame)},
        {"a second column-mode group dropped to its ECM",
         "a" + tag("BCM") + "x" + tag("BCM") + "y" + tag("ECM") + "z" + tag("ECM") + "b" +
             tag("ECM") + "c",
         chars(main_frame, "ab") +
             std::vector<TracedItem>{{main_frame, item_move_y, 50}, {main_frame, item_line_start}} +
             chars(main_frame, "c"),
         0, false, column_mode},
        {"a note in column mode dropped",
         "a" + tag("FNT", {"0", "0", "1"}) + "n" + tag("EFN") + "b", chars(main_frame, "ab"), 0,
         false, column_mode},
        {"a cell beyond the columns in use drops text",
         "a" + tag("SPF", {"0", "0", "10", "1", "240"}) + tag("HCB") + "b",
         // The break ends the row; the next row's first cell keeps its text.
         std::vector<TracedItem>{{main_frame, item_new_line},
                                 {main_frame, item_line_start},
                                 {main_frame, item_line_start}} +
             chars(main_frame, "b"),
         0, false, in_table(3)},
        {"a cell in use keeps text", "ab", chars(main_frame, "ab"), 0, false, in_table(2)},
        {"deleted text ended by US, the byte after it dropped",
         tag("DTX").substr(0, 5) + "abc" + U + R + "d",
         std::vector<TracedItem>{revision(2)} + chars(main_frame, "abc") +
             std::vector<TracedItem>{revision(0)} + chars(main_frame, "d")},
        {"deleted text ended by US and a letter", tag("DTX").substr(0, 5) + "abc" + U + "x" + R,
         std::vector<TracedItem>{revision(2)} + chars(main_frame, "abc") +
             std::vector<TracedItem>{revision(0)} + chars(main_frame, R)},
        {"deleted text ended by RS", tag("DTX").substr(0, 5) + "ab" + R + "c" + R,
         std::vector<TracedItem>{revision(2)} + chars(main_frame, "ab") +
             std::vector<TracedItem>{revision(0)} + chars(main_frame, "c" + R)},
        {"a plain US and RS in text", "a" + U + "b" + R, chars(main_frame, "a" + U + "b" + R)},
    };
    for (const DispatchCase& c : cases) {
        run(c);
    }
}

TEST_F(DispatchTest, HiddenTextWithALoneEscNeverShows) {
    // In shown text ESC without GS exits with 5, but inside a dropped group it must be passed
    // over. The two ESC bytes stand right before the end tag's own ESC, and that tag must still be
    // found or b would stay hidden.
    run({"hidden group with a stray ESC",
         "a" + tag("BHT") + "secret" + raw({0x1B, 'A'}) + "more" + raw({0x1B, 0x1B}) + tag("EHT") +
             "b",
         chars(main_frame, "ab")});
    run({"dropped note with a stray ESC",
         "a" + tag("FNT", {"0", "0", "1"}) + "secret" + raw({0x1B, 'Q'}) + tag("EFN") + "b",
         chars(header_frame, "ab"), 0, false, in_frame(header_frame)});
}

TEST_F(DispatchTest, OlderRevision) {
    // Set once for the whole list; the cases below rely on it staying in force from one run to the
    // next.
    set_engine_revision(EngineRevision::pdf_document);
    // The same bytes as above now give other results: ESC and A are dropped without an exit, and
    // DTX, being unknown, swallows abc with the US and RS after it, leaving d.
    const std::vector<DispatchCase> cases = {
        {"ESC without GS dropped with its byte", "a" + raw({0x1B, 'A'}) + "b",
         chars(main_frame, "ab")},
        {"deleted text is an unknown tag", tag("DTX").substr(0, 5) + "abc" + U + R + "d",
         chars(main_frame, "d")},
        {"US and RS are characters", "a" + U + "b", chars(main_frame, "a" + U + "b")},
        {"hidden text stays hidden", "a" + tag("BHT") + "h" + tag("EHT") + "b",
         chars(main_frame, "ab")},
        {"a positioned frame in column mode dropped whole",
         "a" + tag("APO", {"1", "0"}) + "x" + tag("APF") + "b", chars(main_frame, "ab"), 0, false,
         [](FrameRecord& main) { main.column_mode = 1; }},
        {"a positioned frame in a header dropped whole",
         "a" + tag("APO", {"1", "0"}) + "x" + tag("APF") + "b", chars(header_frame, "ab"), 0, false,
         in_frame(header_frame)},
    };
    for (const DispatchCase& c : cases) {
        run(c);
    }
}

// Calls vantrel_begin_processing itself, where the tests above step through the loop by hand, and
// compares the text alone.
TEST_F(DispatchTest, BeginProcessingRunsTheDocument) {
    struct Case {
        const char* what;
        std::string input;
        int result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"text and tags", "a" + tag("ZZZ", {"1"}) + "b" + tag("BHT") + "c" + tag("EHT"), 0, "ab"},
        {"unclosed hidden group", "a" + tag("BHT") + "b", -1, "a"},
        {"ESC without GS", "a" + raw({0x1B, 'A'}) + "b", 5, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        // Both fields are set before the call, so processing does not begin from a fresh state.
        // The tab setting has to survive it.
        doc_reader_state().exact_tab_positions = 1;
        doc_reader_state().last_char = 'q';
        ItemTrace trace;
        // No case expects -100, so a call that stored no result cannot pass.
        int result = -100;
        const int code = rt::exit_code([&] { result = vantrel_begin_processing(); });
        // One number covers both endings: the exit code if there was an exit, such as 5 for a
        // stray ESC, and otherwise the returned value.
        EXPECT_EQ(code == -1 ? result : code, c.result);
        EXPECT_EQ(trace.text(), c.text);
        EXPECT_EQ(doc_reader_state().exact_tab_positions, 1) << "kept across the reset";
        // Processing is ended only after a normal return, and that must give 0 even when the
        // hidden group was left open.
        if (code == -1) {
            EXPECT_EQ(vantrel_end_processing(), 0);
        }
        release_document();
        stream_close();
        close_all_files();
    }
}

TEST(TagTable, NamesPackToThePublishedKeys) {
    std::vector<std::int32_t> seen;
    for (const TagEntry& entry : tag_table()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(pack_tag_key(entry.name), entry.key);
        // Compares each key with those before it, so two tags sharing a key are caught; a lookup
        // by key could not tell them apart.
        for (std::int32_t key : seen) {
            EXPECT_NE(key, entry.key);
        }
        seen.push_back(entry.key);
    }
    // A fixed number for a name with a digit in it, checked apart from the table, so a change made
    // to both the table and the packing still shows.
    EXPECT_EQ(pack_tag_key("HF1"), 0x70C8);
    EXPECT_EQ(pack_tag_key("BHT"), key_BHT);
    EXPECT_EQ(pack_tag_key("EHT"), key_EHT);
    // Lower-case letters give key 0, in line with the case above where lower-case names match no
    // tag.
    EXPECT_EQ(pack_tag_key("ab1"), 0);
}

} // namespace
