// A test device behind the layout engine: fills the slots its mask selects, logs every
// call as "name(arguments)", answers metrics from fixed values and can be told what
// begin_page, show_text and place_picture return.
//
//   layouttest::RecordingDevice device;             // every slot
//   device.install();                               // after device_init
//   ... run the engine ...
//   EXPECT_EQ(device.log, (std::vector<std::string>{"set_x(720)", "show_text(ab)"}));
//
// Metric calls are left out of the log unless log_metrics is set. define_font keeps one
// id per (name, size, attributes), numbered from 1, and resolves an empty name, size -1
// and attributes -1 from the parent as a page writer does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/device.h"

namespace layouttest {

constexpr std::uint32_t all_slots = (1u << device_slot_count) - 1;
constexpr std::uint32_t slot_bit(DeviceSlot slot) {
    return 1u << slot;
}

struct RecordedFont {
    std::string name;
    std::int32_t size = 0;
    std::int32_t attributes = 0;
};

class RecordingDevice {
  public:
    explicit RecordingDevice(std::uint32_t slot_mask = all_slots) : slot_mask(slot_mask) {}

    // Fills the engine's device slots of the mask (device_init must have run).
    void install();
    void clear_log() { log.clear(); }

    std::uint32_t slot_mask;
    std::vector<std::string> log;
    bool log_metrics = false;

    // Metrics in device units.
    std::int32_t char_width = 100;
    std::int32_t font_height = 200;
    std::int32_t font_depth = 50;
    std::int32_t strike_height = 40;
    std::int32_t superscript_shift = 30;
    std::int32_t subscript_shift = 60;

    // Results.
    int status = 0; // every status slot not named below
    int begin_page_result = 0;
    int show_text_result = 0;
    int show_text_fail_at = 0; // the n-th show_text (1 = first) returns show_text_failure
    int show_text_failure = -1;
    int place_picture_result = 0;
    std::optional<int> define_font_result; // when set, define_font returns it

    std::vector<RecordedFont> fonts; // id = index + 1
    // What place_picture found: the file's name and bytes while it was called.
    std::string picture_name;
    std::string picture_bytes;
    bool picture_file_existed = false;
    int show_text_calls = 0;
    // The engine's position (device units) at each show_text, and the text.
    struct TextAt {
        std::int32_t x = 0, y = 0;
        std::string text;
        bool operator==(const TextAt&) const = default;
    };
    std::vector<TextAt> texts;
    // The engine's position (device units) at each rule, and the rule.
    struct RuleAt {
        bool vertical = false;
        std::int32_t x = 0, y = 0;
        std::int32_t length = 0;
        int type = 0;
        bool operator==(const RuleAt&) const = default;
    };
    std::vector<RuleAt> rules;
};

} // namespace layouttest
