// A fresh engine for each test: its own data segment and work directory (see
// tests/runtime/runtime_fixture.h), the engine buffers, and a recording device behind the
// device interface at 1440 units per inch.
//
//   class MyTest : public layouttest::LayoutTest {};
//   TEST_F(MyTest, ...) { open_document(); FrameRecord& main = main_frame_record(); ... }
#pragma once

#include <gtest/gtest.h>

#include "layout/layout.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/command_bytes.h"
#include "tests/support/recording_device.h"

namespace layouttest {

class LayoutTest : public rt::RuntimeTest {
  protected:
    LayoutTest() { start_engine(kTwipsPerInch); }

    // The steps of processing's start: buffers, then the device (the slots of the mask).
    void start_engine(std::int32_t resolution, std::uint32_t mask = all_slots) {
        vantrel_init_buffers();
        device_init(dir.file("out.ps").c_str(), resolution);
        device.slot_mask = mask;
        device.install();
    }
    void open_document() {
        ASSERT_EQ(vantrel_open_document(), 0);
        device.clear_log();
    }
    FrameRecord& main_frame_record() {
        FrameRecord* main = vantrel_locate_frame(main_frame, 0);
        EXPECT_NE(main, nullptr);
        return *main;
    }
    // Opens a frame that must open.
    FrameRecord& open_frame(int kind, std::int32_t kind_id, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height) {
        int id = -1;
        EXPECT_EQ(vantrel_open_frame(kind, kind_id, x, y, width, height, kWorkBufferSize, id), 0);
        FrameRecord* frame = vantrel_find_frame_by_id(id);
        EXPECT_NE(frame, nullptr);
        return *frame;
    }

    RecordingDevice device;
};

} // namespace layouttest
