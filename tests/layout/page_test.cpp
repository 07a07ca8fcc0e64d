// Page output with a small main frame: pages as the device sees them, headers and
// footers, pictures, carried lines, forced pages and failures.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::put_bytes;
namespace cmd = layouttest::cmd;
using Texts = std::vector<std::string>;

// Feeds characters and line ends to the layout engine, closes pages, and judges the result by the
// calls logged in a recording device. The constructor opens a document, so a test can add to its
// main frame at once. Closing with false breaks the page and leaves the document open, closing
// with true also ends the document, and output_page prints a page without going through a close.
// The steps of a test share the layout state and the device, so font heights are set before the
// text they apply to and failures just before the call that should meet them.
class PageTest : public LayoutTest {
  protected:
    PageTest() { open_document(); }

    // Four lines fit: 720 + 200, then 250 each, with the font's depth of 50 below the last.
    FrameRecord& small_main() {
        FrameRecord& main = main_frame_record();
        // With a bottom margin of 720 the text may reach down to 2440 - 720 = 1720. The fourth
        // baseline lies at 1670 and its depth of 50 ends exactly there, while a fifth at 1920
        // would pass it.
        main.height = main.default_height = 2440;
        return main;
    }
    // The engine takes the value through a pointer, here to this call's own parameter, which lives
    // only until the call returns.
    int add(FrameRecord& frame, int item, std::int32_t value = 0) {
        return vantrel_add_to_document(frame, item, &value);
    }
    // A failed ASSERT leaves this helper but not the test that called it. The bytes are read as
    // unsigned char so that values above 127 do not turn negative on their way to the item value.
    void line(FrameRecord& frame, std::string_view text, bool end = true) {
        for (unsigned char c : text) {
            ASSERT_EQ(add(frame, item_character, c), 0);
        }
        // With end false the text stays an open line, which a later call has to place.
        if (end) {
            ASSERT_EQ(add(frame, item_new_line), 0);
        }
    }
    // The text shown on each page, one string per run.
    std::vector<Texts> pages() const {
        std::vector<Texts> out;
        for (const std::string& call : device.log) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            if (call.rfind("begin_page", 0) == 0) {
                // A page is added when it begins and not when text arrives, so a page without text
                // shows up as an empty list.
                out.emplace_back();
            } else if (call.rfind("show_text(", 0) == 0 && !out.empty()) {
                // The prefix has 10 characters and the closing bracket is one more, so
                // "show_text(hello)" with 16 characters gives the 5 from position 10.
                out.back().push_back(call.substr(10, call.size() - 11));
            }
        }
        return out;
    }
    // Compares whole log entries, so the arguments have to be part of the string asked for.
    long count(const std::string& call) const {
        return std::count(device.log.begin(), device.log.end(), call);
    }
};

TEST_F(PageTest, AShortDocumentIsOnePage) {
    small_main();
    line(main_frame_record(), "hello");
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"hello"}}));
    EXPECT_EQ(count("end_page()"), 1);
    EXPECT_EQ(device.log.front(), "begin_page(12240,2440)");
    // A frame reference obtained before the final close must not be used after it, as the main
    // frame can no longer be found.
    EXPECT_EQ(vantrel_locate_frame(main_frame, 0), nullptr) << "the final close ends it all";
}

TEST_F(PageTest, TheFirstBaselineLiesAtTheTopMarginPlusTheFontHeight) {
    device.font_height = 170; // Courier 10 on the page writers
    line(main_frame_record(), "A");
    ASSERT_EQ(vantrel_close_page(true), 0);
    ASSERT_EQ(device.texts.size(), 1u);
    // The baseline is 720 + 170 = 890. The usual font height of 200 would put it at 920.
    EXPECT_EQ(device.texts[0], (layouttest::RecordingDevice::TextAt{720, 890, "A"}));
}

TEST_F(PageTest, LinesFlowOntoNewPages) {
    FrameRecord& main = small_main();
    for (const char* text : {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"}) {
        line(main, text);
    }
    // Nine lines at four to a page leave one over, and the final close prints that partly filled
    // page.
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(),
              (std::vector<Texts>{{"l1", "l2", "l3", "l4"}, {"l5", "l6", "l7", "l8"}, {"l9"}}));
    // Each page starts again at the first baseline.
    std::vector<std::int32_t> first_y;
    for (const auto& text : device.texts) {
        if (text.text == "l1" || text.text == "l5" || text.text == "l9") {
            first_y.push_back(text.y);
        }
    }
    EXPECT_EQ(first_y, (std::vector<std::int32_t>{920, 920, 920}));
}

TEST_F(PageTest, AHardBreakAfterABreakGivesAnEmptyPage) {
    FrameRecord& main = small_main();
    line(main, "a");
    ASSERT_EQ(vantrel_close_page(false), 0);
    ASSERT_EQ(vantrel_close_page(false), 0);
    // Nothing was added since the second break, so the final close gives no third page, although
    // the second break did print an empty one.
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"a"}, {}}));
}

TEST_F(PageTest, PageNumbersGoUpOnEveryPage) {
    FrameRecord& header = open_frame(header_frame, 1, 0, 0, 12240, 1000);
    // The command goes into the buffer once and serves three pages, so the number has to be looked
    // up at output and the header's buffer has to survive each page.
    put_bytes(header.command_buffer, cmd::page_number());
    // The bytes bypass the layout, so the content height that placement needs is set by hand.
    header.y = 300;
    FrameRecord& main = small_main();
    for (int i = 0; i < 3; ++i) {
        line(main, "x");
        ASSERT_EQ(vantrel_close_page(false), 0);
    }
    EXPECT_EQ(pages(), (std::vector<Texts>{{"1", "x"}, {"2", "x"}, {"3", "x"}}));
}

// The distance from the page edge is the smaller of the page margin and what the main margin
// leaves beside the content, but not less than 0. A header of 300 with margins of 720 gets
// min(720, 720 - 300) = 420. With a main margin of 1440 it gets min(720, 1140) = 720, and a height
// of 1200 gives 0. Footers measure the same distance up from 15840.
TEST_F(PageTest, HeadersAndFootersArePlacedByTheirContentAndTheMargins) {
    struct Case {
        const char* name;
        int kind;
        std::int32_t content;     // the frame's content height
        std::int32_t main_margin; // the main frame's top or bottom margin
        std::int32_t page_margin; // header_margin or footer_margin
        std::int32_t origin_y;    // expected
    };
    const std::vector<Case> cases = {
        {"header below its margin", header_frame, 300, 1440, 720, 720},
        {"header closer to fit", header_frame, 300, 720, 720, 420},
        {"header taller than the margin", header_frame, 1200, 720, 720, 0},
        {"header as tall as the margin", header_frame, 720, 720, 720, 0},
        {"footer closer to fit", footer_frame, 300, 720, 720, 15840 - 300 - 420},
        {"footer below its margin", footer_frame, 300, 1440, 500, 15840 - 300 - 500},
        {"footer taller than the margin", footer_frame, 1000, 720, 720, 15840 - 1000},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        FrameRecord& frame = open_frame(c.kind, 1, 0, 0, 12240, 2000);
        put_bytes(frame.command_buffer, cmd::text("HF"));
        // Placement goes by this content height and not by the frame's height of 2000.
        frame.y = c.content;
        // Bound by reference so that the same margin can be set here and put back to 720 at the
        // end of the turn.
        std::int32_t& margin = c.kind == header_frame ? main.top_margin : main.bottom_margin;
        margin = c.main_margin;
        (c.kind == header_frame ? layout_state().page.header_margin
                                : layout_state().page.footer_margin) = c.page_margin;
        device.clear_log();
        ASSERT_EQ(output_page(), 0) << c.name;
        EXPECT_EQ(frame.origin_y, c.origin_y) << c.name;
        // Entry 0 is begin_page and entry 1 the frame's set_x, so its set_y is entry 2.
        EXPECT_EQ(device.log.at(2), "set_y(" + std::to_string(c.origin_y) + ")") << c.name;
        EXPECT_EQ(pages(), (std::vector<Texts>{{"HF"}})) << c.name;
        EXPECT_EQ(layouttest::peek_bytes(frame.command_buffer), cmd::text("HF"))
            << c.name << ": kept for the next page";
        // The frame outlives the output, so it is closed before the next case opens another one.
        vantrel_close_frame(&frame);
        margin = 720;
    }
}

TEST_F(PageTest, APictureThatCannotBePlacedBecomesABox) {
    for (bool slot : {false, true}) {
        // Clearing one bit gives a device that offers everything except placing pictures.
        const std::uint32_t mask =
            slot ? layouttest::all_slots
                 : layouttest::all_slots & ~layouttest::slot_bit(slot_place_picture);
        device.slot_mask = mask;
        device.install();
        FrameRecord& frame = open_frame(APO_frame, 0, 1000, 2000, 300, 400);
        frame.parent_id = main_frame_record().id;
        frame.picture = 1;
        // For a picture frame the buffer holds picture data and no commands. The bytes reach the
        // device as they stand.
        put_bytes(frame.command_buffer, "PICT");
        device.clear_log();
        ASSERT_EQ(output_page(), 0);
        // The signed lengths run down 400, right 300, up 400 and left 300, so the outline closes
        // at the corner where it began.
        const std::vector<std::string> box = {"vertical_rule(400,1,0)", "horizontal_rule(300,1,0)",
                                              "vertical_rule(-400,1,0)",
                                              "horizontal_rule(-300,1,0)"};
        for (const std::string& rule : box) {
            EXPECT_EQ(count(rule), slot ? 0 : 1) << rule;
        }
        EXPECT_EQ(count("place_picture(1000,2000,300,400)"), slot ? 1 : 0);
        if (slot) {
            EXPECT_EQ(device.picture_bytes, "PICT");
        }
        // The callback answers -1 for a positioned frame, so a result of 0 shows that none is left
        // over for the next turn.
        EXPECT_EQ(
            vantrel_process_all_frames([](FrameRecord& f) { return f.kind == APO_frame ? -1 : 0; }),
            0)
            << "a positioned frame of the page goes with it";
    }
}

TEST_F(PageTest, ALastLineWithoutALineEndThatDoesNotFitStartsANewPage) {
    FrameRecord& main = small_main();
    for (const char* text : {"l1", "l2", "l3", "l4"}) {
        line(main, text);
    }
    // The four ended lines fill the page down to 1720. This one would need a baseline at 1920, but
    // with no line end nothing has placed it yet.
    line(main, "tail", false);
    // The end of processing: the main frame is ended, then the document closed.
    ASSERT_EQ(vantrel_hit_frame_bottom(main, reason_forced_end), 0);
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"l1", "l2", "l3", "l4"}, {"tail"}}));
    EXPECT_EQ(device.texts.back().y, 920) << "at the top of the new page";
}

TEST_F(PageTest, ALineTallerThanThePageIsPlacedOnAnEmptyPage) {
    FrameRecord& main = small_main();
    // A first baseline at 720 + 5000 fits on no page of this size, so breaking for it would only
    // leave an empty page behind and solve nothing.
    device.font_height = 5000;
    line(main, "big");
    EXPECT_EQ(count("end_page()"), 0) << "no page was broken for it";
    line(main, "next");
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"big"}, {"next"}}));
}

TEST_F(PageTest, CarriedDeferredGroupsGivePagesAtOnce) {
    FrameRecord& main = small_main();
    // The first page shows p1 and carries "p2, begin, p3, end". That still holds a group start and
    // is printed at once as a second page, which in turn carries p3. No start is left then, so p3
    // waits in the main frame and the next page number is 3.
    put_bytes(main.command_buffer, cmd::text("p1") + cmd::group_begin() + cmd::text("p2") +
                                       cmd::group_begin() + cmd::text("p3") + cmd::group_end());
    ASSERT_EQ(output_page(), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"p1"}, {"p2"}}));
    EXPECT_EQ(layouttest::text_of(layouttest::peek_bytes(main.command_buffer)), "p3");
    EXPECT_EQ(layout_state().page.forced_page_count, 0);
    EXPECT_EQ(layout_state().page.printed_page_number, 3);
}

TEST_F(PageTest, EndnotesArePrintedAfterTheBodyWithoutTheMainFrame) {
    FrameRecord& main = small_main();
    line(main, "body");
    FrameRecord& notes = open_frame(endnote_frame, note_area, 0, 0, 12240, 15840);
    line(notes, "note");
    // The final close prints the body page first and then the notes on a page where the body does
    // not appear again.
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"body"}, {"note"}}));
}

TEST_F(PageTest, EndnotesLongerThanAPageArePrintedAsPagesOfTheirOwn) {
    FrameRecord& main = small_main();
    line(main, "body");
    // At this height the notes frame takes four lines a page, so ten notes give 4, 4 and 2.
    FrameRecord& notes = open_frame(endnote_frame, note_area, 0, 0, 12240, 1200);
    for (const char* text : {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"}) {
        line(notes, text);
    }
    ASSERT_EQ(vantrel_close_page(true), 0);
    EXPECT_EQ(pages(),
              (std::vector<Texts>{
                  {"body"}, {"n1", "n2", "n3", "n4"}, {"n5", "n6", "n7", "n8"}, {"n9", "n10"}}));
}

TEST_F(PageTest, ACarriedLineComesBackAsItsItems) {
    FrameRecord& main = small_main();
    line(main, "x"); // the page is refreshed
    const int carry = layout_state().work.carry_over_buffer;
    // The bytes imitate a line cut off by a page break, with commands between the characters. The
    // escaped byte 31 in the last text checks that it returns as a character and not as the start
    // of a command.
    put_bytes(carry, cmd::underline_on(0, 720) + cmd::text("ab") + cmd::skip_x(300) +
                         cmd::tab('L', 2) + cmd::move_y(40) + cmd::text("c\x1F") +
                         cmd::underline_off(1320));
    ASSERT_EQ(process_temporary_buffer(main), 0);
    // The skip still takes its room; the arguments never come back as characters.
    EXPECT_EQ(main.x, 720 + 200 + 300 + 200);
    const std::string line_bytes = layouttest::peek_bytes(layout_state().work.line_buffer);
    EXPECT_EQ(layouttest::text_of(line_bytes), "abc\x1F");
    // The tab argument packs the letter above the number: 'L' is 76, and 76 * 256 + 2 = 19458.
    EXPECT_NE(layouttest::describe(line_bytes).find("skip_x(300) tab(19458)"), std::string::npos);
    EXPECT_EQ(main.requested_attributes & attr_underline, 0);
    put_bytes(carry, cmd::text("d") + "\x1F");
    EXPECT_EQ(process_temporary_buffer(main), status_broken) << "an escape at the very end";
}

TEST_F(PageTest, FailuresOfThePageOutputAreReported) {
    FrameRecord& main = small_main();
    line(main, "a");
    // Set after the line was added, so that the page output is the first to meet the failure.
    device.status = -7;
    EXPECT_EQ(vantrel_close_page(false), -7) << "a hard break passes the device's status back";
}

TEST_F(PageTest, AHeaderThatCannotBeDrawnEndsThePageOutput) {
    FrameRecord& header = open_frame(header_frame, 1, 0, 0, 12240, 1000);
    put_bytes(header.command_buffer, cmd::text("H"));
    header.y = 300;
    FrameRecord& main = small_main();
    line(main, "body");
    // Headers are drawn before the main frame, so the first text call is the header's. The device
    // logs a call even when it fails, which is why H still appears.
    device.show_text_fail_at = 1;
    device.show_text_failure = -6;
    EXPECT_EQ(vantrel_close_page(false), -6);
    EXPECT_EQ(pages(), (std::vector<Texts>{{"H"}})) << "the main frame is not drawn after it";
    EXPECT_EQ(count("end_page()"), 0);
}

TEST_F(PageTest, APageThatCannotBeStartedEndsTheConversion) {
    FrameRecord& main = small_main();
    line(main, "a");
    device.begin_page_result = -1;
    // Unlike a failing drawing call, this does not come back as a status. The conversion ends with
    // an exit code, which rt::exit_code hands to the test.
    EXPECT_EQ(rt::exit_code([] { vantrel_close_page(true); }), 8);
    EXPECT_EQ(device.log.back(), "begin_page(12240,2440)") << "nothing is drawn after it";
}

TEST_F(PageTest, ADocumentWithoutWorkBuffersEndsTheConversion) {
    // The fixture has already opened a document, which is given up first so that opening starts
    // afresh below.
    release_document();
    // Takes buffers until -1 says that none is left, so the open that follows cannot get its own.
    while (vantrel_bufopen(16) != -1) {
    }
    EXPECT_EQ(rt::exit_code([] { vantrel_open_document(); }), 8);
}

} // namespace
