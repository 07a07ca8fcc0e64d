// Two conversions' worth of engine work in one process: nothing of the first reaches the
// second, whether it ended cleanly or was cut off.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::put_bytes;

class LifecycleTest : public LayoutTest {
  protected:
    // A first conversion that leaves as much behind as it can.
    void busy_conversion() {
        open_document();
        FrameRecord& header = open_frame(header_frame, 1, 0, 0, 12240, 1000);
        header.y = 3000;
        FrameRecord& positioned = open_frame(APO_frame, 0, 100, 100, 1000, 1000);
        positioned.parent_id = 0;
        device_define_font(0, "Times", 12, 1);
        vantrel_add_font_definition(3, "Arial");
        put_bytes(layout_state().work.line_buffer, "stale line");
        put_bytes(header.command_buffer, "stale header");
        vantrel_prescan_on(header.command_buffer, 64);
        layout_state().page.page_counter = 7;
        layout_state().page.forced_page_offset = 2;
        layout_state().line.overflow = true;
        device_set_x(5000);
    }
    void expect_fresh_engine() {
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(main.id, 0);
        for (int id = 1; id < kMaxFrames; ++id) {
            EXPECT_EQ(vantrel_find_frame_by_id(id), nullptr) << id;
        }
        EXPECT_EQ(vantrel_locate_frame(header_frame, 1), nullptr);
        EXPECT_EQ(vantrel_topmost_boundary(main), 720);
        EXPECT_EQ(layout_state().page.page_counter, 1);
        EXPECT_EQ(layout_state().page.forced_page_offset, 0);
        EXPECT_FALSE(layout_state().line.overflow);
        EXPECT_EQ(layout_state().line.nesting_depth, 0);
        EXPECT_EQ(device_get_x(), 0);
        // Only the default font is known, under the device's first id.
        EXPECT_EQ(main.font, 1);
        EXPECT_EQ(find_font_record(2), nullptr);
        const WorkBuffers& work = layout_state().work;
        for (int buffer :
             {work.push_buffer, work.carry_over_buffer, work.text_buffer, main.command_buffer}) {
            EXPECT_EQ(vantrel_buffer_size(buffer), 0) << buffer;
        }
        EXPECT_EQ(main.command_buffer, 4) << "buffers 0 to 3 are the work buffers";
        EXPECT_EQ(vantrel_bufopen(16), 5) << "no buffer of the first conversion is open";
        EXPECT_EQ(vantrel_prescan_on(-1, 64), 0) << "no input prescan left running";
        EXPECT_EQ(vantrel_prescan_off(-1), 0);
    }
    // What a conversion's end does to the runtime: streams, files and memory are gone.
    void end_conversion() {
        vstream_delete_all();
        close_all_files();
        mem_free_all();
    }
    // The start of processing in a new conversion.
    void next_conversion() {
        device = layouttest::RecordingDevice{};
        start_engine(kTwipsPerInch);
        ASSERT_EQ(vantrel_open_document(), 0);
    }
};

TEST_F(LifecycleTest, AClosedDocumentLeavesNothingForTheNext) {
    busy_conversion();
    vantrel_prescan_off(main_frame_record().command_buffer);
    release_document();
    EXPECT_EQ(vantrel_find_frame_by_id(0), nullptr);
    EXPECT_EQ(find_font_record(1), nullptr);
    end_conversion();
    next_conversion();
    expect_fresh_engine();
}

TEST_F(LifecycleTest, AConversionCutOffMidwayLeavesNothingForTheNext) {
    busy_conversion();
    end_conversion(); // the error exit: no close of the document
    next_conversion();
    expect_fresh_engine();
    EXPECT_EQ(vantrel_get_font_name_from_id(3), "Arial")
        << "the definition table is the reader's to replace with each tag";
}

TEST_F(LifecycleTest, AFreshDataSegmentStartsAsALoadedLibrary) {
    busy_conversion();
    DataSegment other;
    DsScope scope(other);
    other.options.intermediate_name = dir.file("kvn99int.tmp");
    next_conversion();
    expect_fresh_engine();
    vstream_delete_all();
}

} // namespace
