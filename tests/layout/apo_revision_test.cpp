// The PDF document revision's positioned frames (ids, sizes, placement) and the choice of
// the header drawn on a page, in both revisions.
#include <optional>
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::put_bytes;
namespace cmd = layouttest::cmd;

// Switches the engine to the pdf_document revision, opens a document and calls the
// positioned-frame functions directly, checking their results, the values they write back through
// reference arguments and the calls the recording device logged. The revision is engine state that
// outlives the fixture object, so the destructor puts it back to standard. Tests that need a line
// in progress first feed characters through text(), which moves main.x and fills the line buffer,
// and then ask where a frame goes. Lengths are twips on a page 12240 wide and 15840 high.
class APORevisionTest : public LayoutTest {
  protected:
    // The revision is chosen before the document is opened; the header test below keeps the same
    // order when it restarts the engine.
    APORevisionTest() {
        set_engine_revision(EngineRevision::pdf_document);
        open_document();
    }
    ~APORevisionTest() override { set_engine_revision(EngineRevision::standard); }

    // Bytes go through unsigned char so that values from 0x80 up do not turn negative. A failed
    // ASSERT leaves only this helper, and the calling test runs on.
    void text(FrameRecord& frame, std::string_view bytes) {
        for (unsigned char c : bytes) {
            std::int32_t value = c;
            ASSERT_EQ(vantrel_add_to_document(frame, item_character, &value), 0);
        }
    }
    long count_prefix(const std::string& prefix) const {
        long n = 0;
        // rfind with start position 0 can match only at the beginning, so this counts the calls
        // that start with the prefix.
        for (const std::string& call : device.log) {
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(APORevisionTest, IdsAreTheLowestNoOpenPositionedFrameHas) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> open; // kind-specific ids of open positioned frames
        int expected;
    };
    // The expected id is the smallest number missing from the list: 0, 1 and 3 give 2, and 2 and 0
    // give 1. In the case with flag bits the ids count as plain 0 and 1, which leaves 2.
    const std::vector<Case> cases = {
        {"none open", {}, 0},
        {"one open", {0}, 1},
        {"a gap", {0, 1, 3}, 2},
        {"held and note-area bits ignored", {0 | kFrameHeld, 1 | note_area}, 2},
        {"out of order", {2, 0}, 1},
    };
    for (const Case& c : cases) {
        // A restart for each case removes the frames of the case before, which would otherwise
        // still hold their ids.
        start_engine(kTwipsPerInch);
        open_document();
        for (std::int32_t id : c.open) {
            FrameRecord& frame = open_frame(APO_frame, id, 0, 0, 100, 100);
            EXPECT_EQ(frame.kind_id, id) << c.what << ": the revision keeps the given id";
        }
        // The header has id 1 on purpose: in the case "one open" the answer must be 1, and it
        // would be 2 if headers counted.
        open_frame(header_frame, 1, 0, 0, 100, 100); // other kinds do not count
        EXPECT_EQ(next_APO_id(), c.expected) << c.what;
        release_document();
    }
}

TEST_F(APORevisionTest, AnIdIsGivenOnceOnlyUntilAllAreTaken) {
    // The main frame takes one of the 40 slots.
    for (int i = 0; i < kMaxFrames - 1; ++i) {
        // Opening the frame is what takes the id just asked for, so round i must be answered with
        // i. With 40 slots the rounds hand out 0 to 38.
        ASSERT_EQ(next_APO_id(), i);
        open_frame(APO_frame, i, 0, 0, 100, 100);
    }
    EXPECT_EQ(next_APO_id(), kMaxFrames - 1);
    int slot = -1;
    // An id is still on offer at this point, but the main frame and 39 positioned frames fill the
    // table, so it is the opening that fails.
    EXPECT_EQ(vantrel_open_frame(APO_frame, kMaxFrames - 1, 0, 0, 1, 1, 64, slot), status_no_room);
}

TEST_F(APORevisionTest, SizesOfZeroFillTheRestOfTheFrameButAtLeastAnInch) {
    struct Case {
        std::int32_t x, y, width, height;
        std::int32_t expected_width, expected_height;
    };
    // Rightmost boundary 11520, bottommost 14400.
    const std::vector<Case> cases = {
        {1440, 2000, 0, 0, 10080, 12400},   {1440, 2000, 3000, 500, 3000, 500},
        {11000, 14000, 0, 0, 1440, 1440},   {15000, 16000, 0, 0, 1440, 1440},
        {0, 0, 20000, 30000, 20000, 30000}, // given sizes are kept
    };
    // The margin of 1440 puts the bottom boundary at 15840 - 1440 = 14400. From (1440, 2000) the
    // rest is then 10080 by 12400. From (11000, 14000) only 520 by 400 is left, so both sizes rise
    // to 1440, as they do for a place beyond the boundaries.
    FrameRecord& main = main_frame_record();
    main.bottom_margin = main.default_bottom_margin = 1440;
    ASSERT_EQ(vantrel_rightmost_boundary(main), 11520);
    ASSERT_EQ(vantrel_bottommost_boundary(main), 14400);
    for (const Case& c : cases) {
        // The call overwrites width and height, so it is given copies and the case keeps its input
        // for the messages.
        std::int32_t width = c.width, height = c.height;
        calculate_APO_coordinates(main, c.x, c.y, width, height);
        EXPECT_EQ(width, c.expected_width) << c.x << "," << c.y;
        EXPECT_EQ(height, c.expected_height) << c.x << "," << c.y;
    }
}

TEST_F(APORevisionTest, AWrappingFrameFitsInsideTheAnchorAndKeepsItsPlace) {
    struct Case {
        std::int32_t x, y, width, height;
        int fits;
    };
    // The limits here are the page's edges and not the margins: a frame of 12240 by 15840 at the
    // origin still fits. One twip more fails, as 2000 + 10241 = 12241 and 15000 + 841 = 15841
    // show.
    const std::vector<Case> cases = {
        {1440, 2000, 10080, 12400, 1}, {0, 0, 12240, 15840, 1},
        {2000, 2000, 10241, 100, 0}, // past the page's right edge
        {2000, 15000, 100, 841, 0},  // past its bottom
        {-1, 2000, 100, 100, 0},
    };
    FrameRecord& main = main_frame_record();
    for (const Case& c : cases) {
        std::int32_t x = c.x, y = c.y;
        EXPECT_EQ(APO_can_fit_on_page(main, 1, x, y, c.width, c.height), c.fits) << c.x;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    EXPECT_TRUE(device.log.empty()) << "nothing is laid out";
}

TEST_F(APORevisionTest, ANonWrappingFrameThatFitsBesideTheLineDoesNotEndIt) {
    FrameRecord& main = main_frame_record();
    text(main, "ab");
    const std::int32_t x_before = main.x, y_before = main.y;
    // Taken before the call, because the frame must land under the line as it stands now.
    const std::int32_t bottom = vantrel_distance_to_line_bottom(main);
    // With the wrap argument 0 this place is not kept; both values are replaced by the one found
    // beside the text.
    std::int32_t x = 5000, y = 6000;
    EXPECT_EQ(APO_can_fit_on_page(main, 0, x, y, 2000, 1000), 1);
    EXPECT_EQ(x, x_before) << "beside the text";
    EXPECT_EQ(y, bottom);
    EXPECT_EQ(main.x, x_before) << "the line goes on";
    EXPECT_EQ(main.y, y_before);
    // The two characters are still waiting in the line buffer, so more text can join the same
    // line.
    EXPECT_EQ(vantrel_buffer_size(layout_state().work.line_buffer) > 0, true);
    EXPECT_EQ(count_prefix("begin_page"), 0);
}

TEST_F(APORevisionTest, ANonWrappingFrameTooWideForTheLineStartsBelowIt) {
    FrameRecord& main = main_frame_record();
    text(main, "ab");
    const std::int32_t y_before = main.y;
    std::int32_t x = 0, y = 0;
    // From the left boundary the frame would reach 720 + 10700 = 11420, which leaves 100 twips
    // before the right boundary 11520. The text "ab" takes more than that, so the frame fits only
    // on a line of its own.
    EXPECT_EQ(APO_can_fit_on_page(main, 0, x, y, 10700, 1000), 1);
    EXPECT_EQ(x, 720) << "at the left boundary";
    EXPECT_GT(main.y, y_before) << "the line was ended";
    // Measured after the call, unlike in the test above, since ending the line has moved main.y.
    EXPECT_EQ(y, vantrel_distance_to_line_bottom(main));
    EXPECT_EQ(count_prefix("begin_page"), 0);
}

TEST_F(APORevisionTest, ANonWrappingFrameTooTallForThePageStartsTheNextOne) {
    FrameRecord& main = main_frame_record();
    text(main, "ab");
    // The two alignments differ so that the check at the end can tell that the paragraph's value
    // was copied to the new line.
    main.line_alignment = 2;
    main.paragraph_alignment = 1;
    std::int32_t x = 0, y = 0;
    EXPECT_EQ(APO_can_fit_on_page(main, 0, x, y, 1000, 14500), 1);
    // One begin and one end belong to the page just finished; the new page has not reached the
    // device yet.
    EXPECT_EQ(count_prefix("begin_page"), 1);
    EXPECT_EQ(count_prefix("end_page"), 1);
    EXPECT_EQ(x, 720);
    EXPECT_EQ(main.y, vantrel_topmost_boundary(main)) << "at the top of the new page";
    EXPECT_EQ(y, vantrel_distance_to_line_bottom(main));
    EXPECT_EQ(main.line_alignment, 1) << "the line takes the paragraph's alignment";
}

TEST_F(APORevisionTest, AFrameIsNarrowedToTheRoomRightOfItsPlace) {
    struct Case {
        std::int32_t x, width, expected;
    };
    // A frame is cut only when it would pass the page edge at 12240. From 2000 a width of 10080
    // ends at 12080 and stays, while 10500 would end at 12500 and becomes 12240 - 2000 = 10240. At
    // the edge or beyond it the result is 0 and never negative.
    const std::vector<Case> cases = {
        {720, 10800, 10800},  // reaches the rightmost boundary exactly
        {1440, 10080, 10080}, // likewise
        {2000, 10080, 10080}, // into the right margin, still on the page
        {2000, 10500, 10240}, {720, 20000, 11520}, {12240, 500, 0}, {13000, 500, 0},
    };
    FrameRecord& main = main_frame_record();
    for (const Case& c : cases) {
        EXPECT_EQ(narrow_APO_width(main, c.x, c.width), c.expected) << c.x << " " << c.width;
    }
}

// On page 1 a first-page-only header shuts out the every-page one; the main frame leaves
// room for the drawn header alone. From page 2 the every-page header is drawn.
TEST_F(APORevisionTest, TheFirstPageHeaderIsDrawnOnPageOneInBothRevisions) {
    for (EngineRevision revision : {EngineRevision::standard, EngineRevision::pdf_document}) {
        start_engine(kTwipsPerInch);
        set_engine_revision(revision);
        open_document();
        FrameRecord& every = open_frame(header_frame, 1, 0, 0, 12240, 3000);
        put_bytes(every.command_buffer, cmd::text("EVERY"));
        // The header's bytes are put straight into its buffer without layout, so y is set by hand
        // to say how far down it reaches. 2000 would push the main text below its usual top at
        // 720, and 300 does not.
        every.y = 2000;
        FrameRecord& first = open_frame(header_frame, 2, 0, 0, 12240, 1000);
        put_bytes(first.command_buffer, cmd::text("FIRST"));
        first.y = 300;
        first.variant = 1;
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(vantrel_topmost_boundary(main), 720) << "room for the short header only";
        text(main, "one");
        // The new line moves the text out of the line buffer into the frame before the page is
        // closed.
        ASSERT_EQ(vantrel_add_to_document(main, item_new_line, nullptr), 0);
        ASSERT_EQ(vantrel_close_page(false), 0);
        text(main, "two");
        ASSERT_EQ(vantrel_add_to_document(main, item_new_line, nullptr), 0);
        ASSERT_EQ(vantrel_close_page(true), 0);
        std::vector<std::vector<std::string>> pages;
        // Sorts the drawn texts by page: begin_page opens a new list and later texts join the last
        // one. The check for an empty list guards back(), which has no meaning without an element.
        for (const std::string& call : device.log) {
            if (call.rfind("begin_page", 0) == 0) {
                pages.emplace_back();
            } else if (call.rfind("show_text(", 0) == 0 && !pages.empty()) {
                // "show_text(" has 10 characters and the closing bracket is one more, so
                // "show_text(one)" yields 3 characters from position 10, "one".
                pages.back().push_back(call.substr(10, call.size() - 11));
            }
        }
        EXPECT_EQ(pages,
                  (std::vector<std::vector<std::string>>{{"FIRST", "one"}, {"EVERY", "two"}}))
            << (revision == EngineRevision::standard ? "standard" : "pdf document");
    }
}

} // namespace
