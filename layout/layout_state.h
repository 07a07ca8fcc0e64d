// Module state of the layout engine: buffers, device, fonts, frames, page and line state.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "layout/device.h"
#include "layout/frame_record.h"
#include "layout/limits.h"

struct BufferSlot {
    int stream = -1;  // VirtualStream holding the bytes, -1 when the slot is free
    int prescan = -1; // VirtualStream recording reads while prescan is on
};

struct BufferState {
    std::array<BufferSlot, kBufferSlots> table{};
    int input_prescan = -1; // records input bytes while the input's prescan is on
    bool input_prescan_on = false;
};

struct FontRecord {
    std::string name; // at most kFontNameLength characters
    std::int32_t size = 0;
    std::int32_t attributes = 0; // 1 bold, 2 italic
};

struct DeviceState {
    DeviceInterface slots;
    std::string base_path;
    std::int32_t resolution = kTwipsPerInch;
    std::int32_t x = 0, y = 0; // twips, page coordinates
    std::int32_t line_start = 0;
    std::int32_t line_advance = 0;
    int selected_font = 0;
    // Indexed by font id; an empty name with defined false is no record.
    std::vector<FontRecord> registry;
    std::vector<bool> defined;
    std::vector<unsigned char> text; // show_text's work area
    // The metric slots' answers in twips, by font id, once asked: a device's metrics
    // depend on their arguments alone. kMetricUnknown where not asked yet.
    std::vector<std::vector<std::int32_t>> widths;    // 256 per font
    std::vector<std::array<std::int32_t, 8>> extents; // depth, height by shift flags
    // The baseline increment last worked out from these metrics, and its inputs.
    struct Increment {
        bool known = false;
        int previous_font = 0, previous_flags = 0, font = 0, flags = 0;
        std::int32_t spacing = 0, value = 0;
    } increment;
};

inline constexpr std::int32_t kMetricUnknown = INT32_MIN;

struct FontDefinition {
    std::int32_t id = 0;
    std::string name; // at most kFontDefinitionName characters
};

struct FontState {
    std::vector<FontDefinition> definitions; // at most kFontDefinitions
};

// The PDF document filter runs the engine's older revision.
enum class EngineRevision { standard, pdf_document };

struct FrameState {
    // kMaxFrames records once the table was cleared; in_use tells the open ones.
    std::vector<FrameRecord> records;
    std::array<bool, kMaxFrames> in_use{};
    // Open frames that were opened as positioned frames: with none, no line looks for them.
    int positioned_open = 0;
};

struct PageState {
    std::int32_t page_counter = 1;
    std::int32_t printed_page_number = 1;
    std::int32_t forced_page_offset = 0;
    std::int32_t forced_page_count = 0;
    int line_transfer = 1;
    std::int32_t header_margin = 720;
    std::int32_t footer_margin = 720;
    int main_last_font = 0;
    std::int32_t main_last_colour = 0;
};

// The line-building values that belong to the line being built; a pushed line keeps its own.
struct LineValues {
    std::int32_t line_end_x = 0;
    int last_character = '\n';
    bool leading_blank = true;
};

// Carried bytes being fed back into a frame, and the first one not fed yet: the look-ahead
// of a re-fed line measures the rest of them.
struct CarriedFeed {
    std::vector<unsigned char> bytes;
    std::size_t next = 0;
};

struct LineState {
    int nesting_depth = 0;
    bool overflow = false;
    bool keep_leading_blanks = false; // the source lays out with blanks
    LineValues values;
    std::vector<LineValues> pushed;  // one per line on the push buffer
    std::vector<unsigned char> work; // the line being moved into its frame
    std::vector<CarriedFeed> feeds;  // feeds in progress, innermost last
};

// Table rows running over pages.
struct RowState {
    std::int32_t row_page = 1; // page of the row, counted from its first, of the cell
    std::int32_t row_start_page = 1;
    std::int32_t cells_to_skip = 0; // column breaks still to be ignored in a spanning cell
};

struct WorkBuffers {
    int line_buffer = -1;
    int push_buffer = -1;
    int carry_over_buffer = -1;
    int text_buffer = -1;
};

// Told of every item handed to the engine from outside it (tests set it; null otherwise).
struct ItemObserver {
    void (*notify)(void* context, const FrameRecord& frame, int item,
                   const std::int32_t* value) = nullptr;
    void* context = nullptr;
};

struct LayoutState {
    EngineRevision revision = EngineRevision::standard;
    ItemObserver item_observer;
    BufferState buffers;
    DeviceState device;
    FontState fonts;
    FrameState frames;
    PageState page;
    LineState line;
    RowState rows;
    WorkBuffers work;
};

LayoutState& layout_state();
