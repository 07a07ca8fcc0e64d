// Frames: opening and closing, the table's limit, finding, page coordinates, every
// boundary, which headers and footers apply, the saved line, positioned frames in the
// line and re-anchoring.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::put_bytes;
using layouttest::take_bytes;

// Exercises the engine's frame table and the geometry built on it. The tests open frames through
// the fixture, set fields of the records directly, call an engine function and check its result,
// the record or the bytes left in the line buffer. The open document supplies the main frame,
// which has id 0 and is the root of parent chains; page counters and the line and push buffers
// live in the shared layout_state(). This class opens a document on construction and
// PositionedTest builds a line on top of it, while BoundariesTest restarts the engine for each
// table row.
class FramesTest : public LayoutTest {
  protected:
    FramesTest() { open_document(); }
    int line() const { return layout_state().work.line_buffer; }
    int push() const { return layout_state().work.push_buffer; }
};

TEST_F(FramesTest, ANewFrameTakesItsKindsDefaults) {
    FrameRecord& main = main_frame_record();
    EXPECT_EQ(main.id, 0);
    EXPECT_EQ(main.x, 720);
    EXPECT_EQ(main.y, 720);
    // Set before the header is opened, because a frame copies the main frame's default side
    // margins at opening. The header then starts its x and its widest line end at that left
    // margin, 1000.
    main.default_left_margin = 1000;
    main.default_right_margin = 1100;
    FrameRecord& header = open_frame(header_frame, 1, 0, 0, 12240, 2000);
    EXPECT_EQ(header.left_margin, 1000);
    EXPECT_EQ(header.right_margin, 1100);
    EXPECT_EQ(header.top_margin, 60);
    EXPECT_EQ(header.bottom_margin, 60);
    EXPECT_EQ(header.x, 1000);
    EXPECT_EQ(header.widest_line_end, 1000);
    EXPECT_EQ(header.kind_id, 1);
    // The 99 passed as the kind-specific id is discarded for this kind. The parent stays -1 until
    // a caller anchors the frame, which is why other tests assign parent_id themselves.
    FrameRecord& positioned = open_frame(APO_frame, 99, 500, 600, 3000, 2000);
    EXPECT_EQ(positioned.kind_id, positioned.id) << "a positioned frame is known by its id";
    EXPECT_EQ(positioned.parent_id, -1);
    EXPECT_EQ(positioned.left_margin, 60);
    EXPECT_EQ(positioned.line_spacing, 2);
    EXPECT_EQ(positioned.tabs.count, 40);
    EXPECT_EQ(positioned.tabs.position[0], 720);
    // The default tabs stand 720 apart, so the last of the 40 is at 40 * 720 = 28800.
    EXPECT_EQ(positioned.tabs.position[39], 28800);
    EXPECT_EQ(positioned.tabs.type[39], 'L');
    FontRecord font;
    ASSERT_EQ(vantrel_get_font_record(positioned.font, font), 0);
    EXPECT_EQ(font.name, "Courier");
    EXPECT_EQ(font.size, 10);
}

TEST_F(FramesTest, AResetStartsThePageFromTheDefaults) {
    FrameRecord& main = main_frame_record();
    main.default_top_margin = 1000;
    // The working margin, column and position are spoiled here, and the reset must rebuild them
    // from the defaults: left margin 720, y from the new top default of 1000.
    main.left_margin = 5;
    main.current_column = 7;
    main.x = main.y = 9999;
    main.refreshed = 1;
    main.revision_mode = 2;
    main.line.high_font = 3;
    main.largest_increment = 400;
    const int times = device_define_font(0, "Times", 12, 0);
    layout_state().page.main_last_font = times;
    layout_state().page.main_last_colour = 0x00FF00;
    // Emptied so that the bytes read back later come from the reset alone.
    empty_buffer(line());
    ASSERT_EQ(vantrel_prepare_a_blank_frame(main), 0);
    EXPECT_EQ(main.left_margin, 720);
    EXPECT_EQ(main.y, 1000);
    EXPECT_EQ(main.x, 720);
    EXPECT_EQ(main.current_column, 1);
    EXPECT_EQ(main.refreshed, 0);
    EXPECT_EQ(main.font, times) << "the main frame keeps its last line's font";
    EXPECT_EQ(main.colour, 0x00FF00);
    EXPECT_EQ(main.line.high_font, 0);
    EXPECT_EQ(main.largest_increment, 0);
    // The revision mode outlives the reset, so it is written again into the fresh line; otherwise
    // the new page would begin without the mode being stated.
    EXPECT_EQ(layouttest::describe(take_bytes(line())), "revision(2)");
    // The footer gets the same Times font and a colour of its own, but the remembered last font
    // and colour of the page belong to the main frame, so the footer falls back to font 1 and
    // colour 0.
    FrameRecord& footer = open_frame(footer_frame, 1, 0, 0, 100, 100);
    footer.colour = 0x123456;
    footer.font = times;
    ASSERT_EQ(vantrel_prepare_a_blank_frame(footer), 0);
    EXPECT_EQ(footer.colour, 0);
    EXPECT_EQ(footer.font, 1) << "other frames start in the default font";
}

TEST_F(FramesTest, TheFortyFirstFrameFailsAndChangesNothing) {
    // Starts at 1 because the main frame already occupies slot 0; the loop fills the rest of the
    // table.
    for (int i = 1; i < kMaxFrames; ++i) {
        EXPECT_EQ(open_frame(APO_frame, 0, 0, 0, 100, 100).id, i);
    }
    // Notes which buffer id is handed out next and gives it back. Getting the same id after the
    // failed open shows that the failure released whatever it took.
    const int probe = vantrel_bufopen(16);
    vantrel_bufclose(probe);
    int id = 77;
    EXPECT_EQ(vantrel_open_frame(APO_frame, 0, 0, 0, 100, 100, 4096, id), 8);
    EXPECT_EQ(id, -1) << "never a valid id";
    EXPECT_EQ(vantrel_bufopen(16), probe) << "no buffer was kept";
    // The error code 8 is also the id of an open frame, so that frame is checked to be unchanged.
    FrameRecord* eighth = vantrel_find_frame_by_id(8);
    ASSERT_NE(eighth, nullptr);
    EXPECT_EQ(eighth->kind, APO_frame);
    EXPECT_EQ(eighth->kind_id, 8);
}

TEST_F(FramesTest, AFrameWithoutACommandBufferDoesNotOpen) {
    // Uses up the buffers until opening returns -1, so the frame has a free table slot but no
    // command buffer.
    while (vantrel_bufopen(16) != -1) {
    }
    int id = 77;
    EXPECT_EQ(vantrel_open_frame(footer_frame, 1, 0, 0, 100, 100, 4096, id), 8);
    EXPECT_EQ(id, -1);
    // Id 1 is the next free slot after the main frame. A failed open must leave nothing there,
    // whether searched by id or by kind.
    EXPECT_EQ(vantrel_find_frame_by_id(1), nullptr);
    EXPECT_EQ(vantrel_locate_frame(footer_frame, 1), nullptr);
}

TEST_F(FramesTest, FramesAreFoundByKindAndTheWholeKindSpecificId) {
    // The held flag is a bit inside the kind-specific id, so a held header compares unequal to
    // plain 1. Clearing the bit is enough to make it findable under its normal id.
    FrameRecord& header = open_frame(header_frame, 1 | kFrameHeld, 0, 0, 100, 100);
    FrameRecord& notes = open_frame(endnote_frame, note_area, 0, 0, 100, 100);
    EXPECT_EQ(vantrel_locate_frame(header_frame, 1), nullptr) << "held for the next page";
    EXPECT_EQ(vantrel_locate_frame(header_frame, 1 | kFrameHeld), &header);
    header.kind_id &= ~kFrameHeld;
    EXPECT_EQ(vantrel_locate_frame(header_frame, 1), &header);
    // The note area is stored under 512, and the comparison uses the whole value: asking for 0
    // does not match it.
    EXPECT_EQ(vantrel_locate_frame(endnote_frame, 512), &notes);
    EXPECT_EQ(vantrel_locate_frame(endnote_frame, 0), nullptr);
    // The main frame is found by its kind alone, so the id 1234 does not matter.
    EXPECT_EQ(vantrel_locate_frame(main_frame, 1234), &main_frame_record());
    // The first three lie outside the 40 slots; 5 is a valid slot that has no open frame.
    for (int bad : {-1, 40, 1000, 5}) {
        EXPECT_EQ(vantrel_find_frame_by_id(bad), nullptr) << bad;
    }
}

TEST_F(FramesTest, ClosingAFrameClosesThePositionedFramesAnchoredInIt) {
    FrameRecord& main = main_frame_record();
    FrameRecord& outer = open_frame(APO_frame, 0, 0, 0, 100, 100);
    outer.parent_id = main.id;
    FrameRecord& inner = open_frame(APO_frame, 0, 0, 0, 50, 50);
    inner.parent_id = outer.id;
    // The ids are copied first because the records are released by the close and should not be
    // read for them afterwards.
    const int inner_id = inner.id;
    const int outer_id = outer.id;
    // Closing goes down the parent chain: main takes outer with it, and outer takes inner,
    // although inner does not name main as its parent.
    EXPECT_EQ(vantrel_close_frame(&main), 0);
    for (int id : {0, outer_id, inner_id}) {
        EXPECT_EQ(vantrel_find_frame_by_id(id), nullptr) << id;
    }
    EXPECT_EQ(vantrel_close_frame(&main), 5) << "no longer in the table";
    EXPECT_EQ(vantrel_close_frame(nullptr), 5);
    FrameRecord stray;
    EXPECT_EQ(vantrel_close_frame(&stray), 5);
}

// Closes in the opposite order, child first, so the later close of the parent finds no child left
// to follow.
TEST_F(FramesTest, ClosingTheOnlyChildAndThenTheMainFrameEmptiesBothSlots) {
    FrameRecord& main = main_frame_record();
    FrameRecord& child = open_frame(APO_frame, 0, 0, 0, 100, 100);
    child.parent_id = main.id;
    const int child_id = child.id;
    EXPECT_EQ(vantrel_close_frame(&child), 0);
    EXPECT_EQ(vantrel_close_frame(&main), 0);
    EXPECT_EQ(vantrel_find_frame_by_id(0), nullptr);
    EXPECT_EQ(vantrel_find_frame_by_id(child_id), nullptr);
}

TEST_F(FramesTest, PageCoordinatesSumTheOriginsAlongTheParentChain) {
    FrameRecord& main = main_frame_record();
    FrameRecord& outer = open_frame(APO_frame, 0, 1000, 2000, 5000, 5000);
    outer.parent_id = main.id;
    FrameRecord& inner = open_frame(APO_frame, 0, 100, 200, 500, 500);
    inner.parent_id = outer.id;
    FrameRecord& footer = open_frame(footer_frame, 1, 30, 14000, 12000, 1000);
    // 5 + 100 + 1000 + 0 = 1105 across, and 5 + 200 + 2000 + 0 = 2205 down.
    EXPECT_EQ(frame_absolute_x(inner, 5), 1105);
    EXPECT_EQ(frame_absolute_y(inner, 5), 2205);
    EXPECT_EQ(frame_absolute_y(footer, 10), 14010) << "the main frame's origin is 0";
    EXPECT_EQ(parent_frame(inner), &outer);
    // The footer was given no parent here, yet it resolves to the main frame, which itself has
    // none.
    EXPECT_EQ(parent_frame(footer), &main);
    EXPECT_EQ(parent_frame(main), nullptr);
    inner.parent_id = inner.id; // a chain that loops ends
    // The frame's own origin is added once, 0 + 100, and the walk stops instead of going round.
    EXPECT_EQ(frame_absolute_x(inner, 0), 100);
}

TEST_F(FramesTest, ProcessAllFramesStopsAtTheFirstFailure) {
    open_frame(APO_frame, 0, 0, 0, 10, 10);
    open_frame(APO_frame, 0, 0, 0, 10, 10);
    EXPECT_EQ(vantrel_process_all_frames([](FrameRecord& f) { return f.id == 1 ? -3 : 0; }), -3);
    // The callback returns 1 and 2 for the later frames, yet the result is 0: positive values do
    // not count as failures, only negative ones stop the walk.
    EXPECT_EQ(vantrel_process_all_frames([](FrameRecord& f) { return f.id; }), 0);
}

class BoundariesTest : public LayoutTest {};

// Each row changes fields of a fresh page 12240 wide with margins of 720. The outermost boundaries
// describe the usable page area; left, right and bottom narrow it further for indents, columns,
// cells and footnotes.
TEST_F(BoundariesTest, BoundariesOfTheFrameAsTheirFieldsSay) {
    struct Expected {
        std::int32_t leftmost, left, rightmost, right, topmost, bottommost, bottom;
    };
    struct Case {
        const char* name;
        std::function<void(FrameRecord& main)> setup;
        Expected expected;
    };
    // Opens a header, footer or note frame and sets its y, which stands for how far its content
    // reaches down. The height of 2000 passed here does not influence the expected values.
    auto header = [](int kind, std::int32_t id, std::int32_t y) -> FrameRecord& {
        FrameRecord* f = nullptr;
        int fid = -1;
        EXPECT_EQ(vantrel_open_frame(kind, id, 0, 0, 12240, 2000, 4096, fid), 0);
        f = vantrel_find_frame_by_id(fid);
        f->y = y;
        return *f;
    };
    // A header pushes the top down only when its y plus its bottom margin of 60 passes the top
    // margin: 400 + 60 = 460 leaves 720, while 900 + 60 = 960 replaces it. A held header or one
    // that does not apply to the page is ignored.
    const std::vector<Case> cases = {
        {"defaults", [](FrameRecord&) {}, {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"low header",
         [&](FrameRecord&) { header(header_frame, 1, 400); },
         {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"deep header",
         [&](FrameRecord&) { header(header_frame, 1, 900); },
         {720, 720, 11520, 11520, 960, 15120, 15120}},
        {"held header",
         [&](FrameRecord&) { header(header_frame, 1 | kFrameHeld, 900); },
         {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"header not for page 1",
         [&](FrameRecord&) { header(header_frame, 2, 900).variant = 2; },
         {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"two headers: room for the drawn one only",
         [&](FrameRecord&) {
             header(header_frame, 1, 900);
             // Selection 2 means odd pages, so this header applies to page 1 as well. The first
             // applicable one still decides: 900 + 60 = 960, not 1500 + 60 = 1560.
             header(header_frame, 2, 1500).page_selection = 2;
         },
         {720, 720, 11520, 11520, 960, 15120, 15120}},
        {"two headers, the first not for page 1",
         [&](FrameRecord&) {
             // Variant 2 leaves out the first page, so the second header is the one that counts
             // and the top becomes 1560.
             header(header_frame, 1, 900).variant = 2;
             header(header_frame, 2, 1500);
         },
         {720, 720, 11520, 11520, 1560, 15120, 15120}},
        {"two footers: room for the drawn one only",
         [&](FrameRecord&) {
             // Footers are measured up from the page height of 15840: 15840 - (900 + 60) = 14880,
             // which lies above the normal 15120. The deeper second footer is not used.
             header(footer_frame, 1, 900);
             header(footer_frame, 2, 1500);
         },
         {720, 720, 11520, 11520, 720, 14880, 14880}},
        {"deep footer",
         [&](FrameRecord&) { header(footer_frame, 2, 900); },
         {720, 720, 11520, 11520, 720, 14880, 14880}},
        {"footnote area",
         [&](FrameRecord&) { header(footnote_frame, note_area, 2000); },
         {720, 720, 11520, 11520, 720, 15120, 13120}},
        {"footnote area on a forced page",
         [&](FrameRecord&) {
             // In the row before, the note area takes its 2000 from the bottom, 15120 - 2000 =
             // 13120, while the bottommost boundary stays put.
             header(footnote_frame, note_area, 2000);
             // With a forced page offset the note area is not subtracted, so both bottom
             // boundaries are 15120.
             layout_state().page.forced_page_offset = 1;
         },
         {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"first-line indent",
         [](FrameRecord& m) {
             m.first_line_indent = 100;
             m.left_indent = 300;
             m.right_indent = 200;
         },
         {720, 820, 11520, 11320, 720, 15120, 15120}},
        {"continuation line, negative right indent",
         [](FrameRecord& m) {
             m.first_line_indent = 100;
             m.left_indent = 300;
             // A continuation line uses the other indent, 720 + 300 = 1020. The negative right
             // indent is treated as none, so text does not run past 11520.
             m.continuation = 1;
             m.right_indent = -50;
         },
         {720, 1020, 11520, 11520, 720, 15120, 15120}},
        {"rows without frame margins",
         [](FrameRecord& m) {
             // Column mode 3 drops the frame margins, so the outermost boundaries become 0 and the
             // full width 12240, and the column edges of 100 and 12000 stand as given.
             m.column_mode = 3;
             m.columns_in_use = 1;
             // Columns count from 1, matching the frame's starting column; entry 0 is left alone
             // in these rows.
             m.columns[1] = ColumnEntry{100, 12000};
         },
         {0, 100, 12240, 12000, 720, 15120, 15120}},
        {"first column left of the margin",
         [](FrameRecord& m) {
             m.column_mode = 1;
             m.columns_in_use = 2;
             // This column begins at 500, outside the left margin, so the left boundary is held at
             // 720.
             m.columns[1] = ColumnEntry{500, 5000};
             m.columns[2] = ColumnEntry{6000, 11700};
         },
         {720, 720, 11520, 5000, 720, 15120, 15120}},
        {"cell spanning past the rightmost boundary",
         [](FrameRecord& m) {
             m.column_mode = 2;
             m.columns_in_use = 2;
             m.columns[1] = ColumnEntry{500, 5000};
             m.columns[2] = ColumnEntry{6000, 11700};
             // A cell spanning two columns takes its right edge from the second, 11700, which is
             // then held to the rightmost boundary of 11520.
             m.cell_span = 2;
         },
         {720, 720, 11520, 11520, 720, 15120, 15120}},
        {"column beyond those in use",
         [](FrameRecord& m) {
             m.column_mode = 1;
             m.columns_in_use = 2;
             m.columns[1] = ColumnEntry{500, 5000};
             m.columns[2] = ColumnEntry{6000, 11700};
             // Column 3 of 2 falls back to the last one in use. Its right edge stays at 11700
             // here, past the rightmost boundary, unlike in the spanning cell above.
             m.current_column = 3;
         },
         {720, 6000, 11520, 11700, 720, 15120, 15120}},
        {"indexes from the document are clamped",
         [](FrameRecord& m) {
             m.column_mode = 2;
             m.columns_in_use = 99;
             m.current_column = 45;
             m.cell_span = 1000;
             // Entry 40 is the highest index used: the count of 99, the current column 45 and the
             // span of 1000 are all brought back to it, which keeps the reads inside the array.
             m.columns[40] = ColumnEntry{9000, 9500};
         },
         {720, 9000, 11520, 9500, 720, 15120, 15120}},
    };
    for (const Case& c : cases) {
        // The restart and the release at the end of the loop keep headers, columns and page
        // offsets of one row out of the next.
        start_engine(kTwipsPerInch);
        open_document();
        FrameRecord& main = main_frame_record();
        c.setup(main);
        const Expected& e = c.expected;
        EXPECT_EQ(vantrel_leftmost_boundary(main), e.leftmost) << c.name;
        EXPECT_EQ(vantrel_left_boundary(main), e.left) << c.name;
        EXPECT_EQ(vantrel_rightmost_boundary(main), e.rightmost) << c.name;
        EXPECT_EQ(vantrel_right_boundary(main), e.right) << c.name;
        EXPECT_EQ(vantrel_topmost_boundary(main), e.topmost) << c.name;
        EXPECT_EQ(vantrel_bottommost_boundary(main), e.bottommost) << c.name;
        EXPECT_EQ(vantrel_bottom_boundary(main), e.bottom) << c.name;
        release_document();
    }
}

// The rows show the meaning of the two fields. Variant 0 is unrestricted, 1 is the first page only
// and 2 is the pages after it; selection 0 is unrestricted, 1 is even pages and 2 is odd pages.
TEST_F(BoundariesTest, HeadersAndFootersApplyByPageVariantAndSelection) {
    struct Case {
        std::int32_t page, forced;
        int kind;
        std::int32_t id;
        int variant, selection;
        std::optional<int> other_variant; // the other frame of the kind
        EngineRevision revision;
        int applies;
    };
    const auto S = EngineRevision::standard;
    const auto P = EngineRevision::pdf_document;
    // Where a forced offset is given it is added to the page counter, so page 1 with offset 1
    // counts as page 2 and a first-page header no longer applies.
    const std::vector<Case> cases = {
        {1, 0, header_frame, 1, 0, 0, {}, S, 1},
        {1, 0, header_frame, 1, 2, 0, {}, S, 0},
        {2, 0, header_frame, 1, 2, 0, {}, S, 1},
        {1, 0, header_frame, 1, 1, 0, {}, S, 1},
        {2, 0, header_frame, 1, 1, 0, {}, S, 0},
        {1, 1, header_frame, 1, 1, 0, {}, S, 0}, // the forced offset counts
        {1, 0, footer_frame, 1, 0, 1, {}, S, 0},
        {2, 0, footer_frame, 1, 0, 1, {}, S, 1},
        {3, 0, footer_frame, 1, 0, 1, {}, S, 0},
        {4, 0, footer_frame, 1, 0, 1, {}, S, 1},
        {6, 0, footer_frame, 1, 0, 1, {}, S, 1},
        {3, 0, header_frame, 1, 0, 2, {}, S, 1},
        {4, 0, header_frame, 1, 0, 2, {}, S, 0},
        {1, 0, header_frame, 1, 0, 0, 1, S, 0}, // shut out by the first-page-only frame
        {1, 0, header_frame, 1, 0, 0, 1, P, 0}, // in the older revision too
        {1, 0, header_frame, 1, 1, 0, 1, S, 1},
        {2, 0, header_frame, 1, 0, 0, 1, S, 1},
        {1, 0, header_frame, 1, 0, 0, 0, S, 1},
    };
    for (const Case& c : cases) {
        start_engine(kTwipsPerInch);
        set_engine_revision(c.revision);
        open_document();
        FrameRecord& frame = open_frame(c.kind, c.id, 0, 0, 100, 100);
        frame.variant = c.variant;
        frame.page_selection = c.selection;
        if (c.other_variant) {
            // The second frame must have a different kind-specific id. On page 1 its variant 1
            // displaces an unrestricted frame of the same kind, but not another first-page frame,
            // and on page 2 it has no effect.
            open_frame(c.kind, c.id == 1 ? 2 : 1, 0, 0, 100, 100).variant = *c.other_variant;
        }
        layout_state().page.page_counter = c.page;
        layout_state().page.forced_page_offset = c.forced;
        const std::string name = "page " + std::to_string(c.page) + "+" + std::to_string(c.forced) +
                                 " variant " + std::to_string(c.variant) + " selection " +
                                 std::to_string(c.selection);
        EXPECT_EQ(vantrel_frame_applicable(frame), c.applies) << name;
        // The main frame applies whatever the page number and the other frames are.
        EXPECT_EQ(vantrel_frame_applicable(main_frame_record()), 1) << name;
        release_document();
    }
    set_engine_revision(EngineRevision::standard);
}

// Pushed lines form a stack. A push moves the line out and leaves the buffer empty, and a pop
// brings back the latest one, so "de" returns before "abc".
TEST_F(FramesTest, APushedLineComesBackInItsOrder) {
    empty_buffer(line());
    put_bytes(line(), "abc");
    ASSERT_EQ(push_line_buffer(), 0);
    EXPECT_EQ(vantrel_buffer_size(line()), 0);
    put_bytes(line(), "de");
    ASSERT_EQ(push_line_buffer(), 0);
    ASSERT_EQ(pop_line_buffer(), 0);
    EXPECT_EQ(take_bytes(line()), "de");
    put_bytes(line(), "x");
    ASSERT_EQ(pop_line_buffer(), 0);
    EXPECT_EQ(take_bytes(line()), "xabc") << "appended behind the line being built";
    EXPECT_EQ(pop_line_buffer(), 5) << "nothing pushed";
}

TEST_F(FramesTest, ALineLongerThanSixtyFiveThousandBytesSurvivesThePush) {
    empty_buffer(line());
    std::string bytes;
    for (int i = 0; i < 70000; ++i) {
        // The length exceeds what 16 bits can hold, so a 16-bit count would keep just 70000 -
        // 65536 = 4464. As 31 is odd, the pattern runs through all 256 byte values, zero included.
        bytes += static_cast<char>((i * 31 + 7) & 0xFF);
    }
    put_bytes(line(), bytes);
    ASSERT_EQ(push_line_buffer(), 0);
    // A second, short line on top checks that the long one is still found at its right start and
    // length after the upper one is removed.
    put_bytes(line(), "z");
    ASSERT_EQ(push_line_buffer(), 0);
    ASSERT_EQ(pop_line_buffer(), 0);
    EXPECT_EQ(take_bytes(line()), "z");
    ASSERT_EQ(pop_line_buffer(), 0);
    // Compared as a truth value, so a mismatch does not print 70000 bytes of binary data.
    EXPECT_EQ(take_bytes(line()) == bytes, true);
    // Whatever the push stored besides the text must be removed too, or the next pop would read
    // leftovers.
    EXPECT_EQ(vantrel_buffer_size(push()), 0);
}

class PositionedTest : public FramesTest {
  protected:
    PositionedTest() {
        FrameRecord& main = main_frame_record();
        main.y = 2000;
        main.line.high_font = main.font;         // 200 above
        main.previous_line.low_font = main.font; // 50 below: the line is 1800 to 2050
    }
    FrameRecord& positioned(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        FrameRecord& f = open_frame(APO_frame, 0, x, y, w, h);
        // Opening leaves a positioned frame without a parent, so it is anchored to the main frame
        // here; re-anchoring refuses a frame that has no such parent.
        f.parent_id = main_frame_record().id;
        return f;
    }
};

TEST_F(PositionedTest, FramesAcrossTheLineAreObstacles) {
    FrameRecord& main = main_frame_record();
    // The line runs from 1800 to 2050. This frame covers 1900 to 2300 and the next one 1000 to
    // 1900, so both touch it; the third starts at 2100, under it. The fourth overlaps in height
    // but is held.
    FrameRecord& across = positioned(3000, 1900, 2000, 400);
    FrameRecord& beside = positioned(5001, 1000, 999, 900);
    FrameRecord& below = positioned(7000, 2100, 500, 500);
    FrameRecord& held = positioned(8000, 1900, 500, 500);
    held.kind_id |= kFrameHeld;
    EXPECT_TRUE(positioned_frame_in_line(main, across));
    EXPECT_TRUE(positioned_frame_in_line(main, beside)) << "its bottom reaches the line";
    EXPECT_FALSE(positioned_frame_in_line(main, below));
    EXPECT_FALSE(positioned_frame_in_line(main, held));
    struct Case {
        std::int32_t x;
        FrameRecord* in;
        std::int32_t far, near_across;
    };
    // From 3000 the far bound leaves the first frame at 5001, which is already inside the second,
    // so it continues to 6001. Inside a frame the near bound is -1. From 6001 it is the right
    // boundary 11520, because the frames at 7000 and 8000 are no obstacles, and a start beyond
    // that boundary is returned unchanged.
    const std::vector<Case> cases = {
        {2000, nullptr, 2000, 3000},    {2999, nullptr, 2999, 3000}, {3000, &across, 6001, -1},
        {5000, &across, 6001, -1},      {5500, &beside, 6001, -1},   {6001, nullptr, 6001, 11520},
        {12000, nullptr, 12000, 12000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantrel_APO_inline_is_in(main, c.x), c.in) << c.x;
        EXPECT_EQ(vantrel_far_inline_bound(main, c.x), c.far) << c.x;
        EXPECT_EQ(vantrel_near_bound(main, c.x, true), c.near_across) << c.x;
    }
    // Going down, the bound is the lowest bottom among the frames in the line, 1900 + 400 = 2300.
    // The frame at 2100 ends lower but is not in the line.
    EXPECT_EQ(vantrel_near_bound(main, 2000, false), 2300) << "below the lowest frame";
    // Selecting even pages takes this frame out of play. The one remaining ends at 1900, above the
    // current y, so the result stays at y itself.
    across.page_selection = 1;
    EXPECT_EQ(vantrel_near_bound(main, 2000, false), 2000);
    main.column_mode = 1;
    beside.page_selection = 1;
    EXPECT_EQ(vantrel_near_bound(main, 2000, false), 2000);
}

TEST_F(PositionedTest, OutsideTheMainFrameTheBoundsAreTheFramesOwn) {
    FrameRecord& footer = open_frame(footer_frame, 1, 100, 14000, 12000, 1000);
    footer.y = 300;
    positioned(3000, 14000, 2000, 400);
    // The footer's right edge less its right margin gives 11380. Downward the bound is its origin
    // plus its y, 14000 + 300.
    EXPECT_EQ(vantrel_near_bound(footer, 500, true), 100 + 12000 - 720);
    EXPECT_EQ(vantrel_near_bound(footer, 500, false), 14300);
    // The positioned frame covers 3000 to 5000 at the footer's height, yet x comes back as it was:
    // obstacles are considered for the main frame only.
    EXPECT_EQ(vantrel_far_inline_bound(footer, 3500), 3500);
}

TEST_F(PositionedTest, AFrameThatFillsUpMovesToTheTopOfTheNextPage) {
    FrameRecord& main = main_frame_record();
    FrameRecord& frame = positioned(1000, 5000, 3000, 2000);
    empty_buffer(line());
    // Reproduces the state while a positioned frame is being filled: the parent's unfinished line
    // waits on the push buffer and the line buffer holds the frame's own text. The move must keep
    // the two apart.
    put_bytes(line(), "parent");
    ASSERT_EQ(push_line_buffer(), 0);
    put_bytes(line(), "own");
    EXPECT_EQ(reanchor_APO(frame), 1);
    EXPECT_EQ(frame.origin_y, 720);
    // The frame now gets the whole height between the top and bottom boundaries, 14400 in place of
    // 2000, both as its current and its default height.
    EXPECT_EQ(frame.height, 15120 - 720);
    EXPECT_EQ(frame.default_height, 15120 - 720);
    EXPECT_EQ(frame.kind_id, frame.id) << "no longer held";
    EXPECT_EQ(take_bytes(line()), "own");
    ASSERT_EQ(pop_line_buffer(), 0);
    // The parent's page was output and its unfinished line carried to the next one.
    EXPECT_EQ(layouttest::text_of(take_bytes(line())), "parent");
    // Moving the frame outputs the parent's page exactly once.
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "end_page()"), 1);
    EXPECT_EQ(main.continuation, 0);
}

TEST_F(PositionedTest, OnlyAMovableFrameIsReanchored) {
    struct Case {
        const char* name;
        std::function<void(FrameRecord& frame, FrameRecord& main)> change;
    };
    // Each row breaks one condition for moving and leaves the others met, so a result of 0 can be
    // traced to that condition. A frame at 720 is already at the top boundary, where a move would
    // gain no height.
    const std::vector<Case> cases = {
        {"held", [](FrameRecord& f, FrameRecord&) { f.kind_id |= kFrameHeld; }},
        {"sized by its tag", [](FrameRecord& f, FrameRecord&) { f.given_height = 500; }},
        {"at the top already", [](FrameRecord& f, FrameRecord&) { f.origin_y = 720; }},
        {"parent in columns", [](FrameRecord&, FrameRecord& m) { m.column_mode = 1; }},
        {"anchored elsewhere", [](FrameRecord& f, FrameRecord&) { f.parent_id = -1; }},
        {"not positioned", [](FrameRecord& f, FrameRecord&) { f.kind = footnote_frame; }},
    };
    for (const Case& c : cases) {
        FrameRecord& frame = positioned(1000, 5000, 3000, 2000);
        FrameRecord& main = main_frame_record();
        c.change(frame, main);
        // A copy taken after the change, since some rows alter the position themselves; a refusal
        // must leave it as it was.
        const FrameRecord before = frame;
        EXPECT_EQ(reanchor_APO(frame), 0) << c.name;
        EXPECT_EQ(frame.origin_y, before.origin_y) << c.name;
        EXPECT_EQ(frame.height, before.height) << c.name;
        // The main frame is shared by the rows, so its column mode is put back. Other changes were
        // made to the positioned frame and go with it when it is closed.
        main.column_mode = 0;
        vantrel_close_frame(&frame);
    }
}

} // namespace
