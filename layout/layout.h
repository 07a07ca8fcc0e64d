// The page-layout engine: engine buffers, the device interface, frames, engine fonts and
// the frame command format. Lengths are in twips (1440 per inch) unless stated.
//
// Statuses of engine routines: 0 success; 2 a buffer ended inside a deferred group
// (benign); 4 a buffer write failed, 5 a frame or command is missing or broken, 8 no
// memory or no free slot (failures); negative: a device failure, passed back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/commands.h"
#include "layout/device.h"
#include "layout/frame_record.h"
#include "layout/layout_state.h"
#include "layout/limits.h"

inline constexpr int status_ok = 0;
inline constexpr int status_open_group = 2;
inline constexpr int status_write_failed = 4;
inline constexpr int status_broken = 5;
inline constexpr int status_no_room = 8;

// 4, 5, 8 and device failures end what the engine was doing; 0 and 2 do not.
constexpr bool engine_failure(int status) {
    return status < 0 || status == status_write_failed || status == status_broken ||
           status == status_no_room;
}

// ---------------------------------------------------------------------------------------
// Engine buffers. A buffer_id is 0..255; -1 names the input stream (prescan) or the output
// stream (vantrel_write_int).

void vantrel_init_buffers();
// A buffer_id, or -1 when all slots are taken. Ends the conversion with 3 when no virtual
// stream is left, with 8 when memory ran out.
int vantrel_bufopen(std::int32_t size);
int vantrel_bufclose(int buffer);
int vantrel_standard_buffer(int buffer); // the buffer's VirtualStream
int vantrel_bufget(int buffer);
int vantrel_bufput(int byte, int buffer);
int vantrel_bufunget(int byte, int buffer);
// As count vantrel_bufput calls (0, or -1 with nothing written), and as vantrel_bufget
// calls up to count bytes or the end (the bytes read).
int vantrel_bufput_bytes(int buffer, const unsigned char* bytes, std::int32_t count);
std::int32_t vantrel_bufget_bytes(int buffer, unsigned char* bytes, std::int32_t count);
// Appends every byte the buffer holds to bytes, emptying it.
void take_buffer_bytes(int buffer, std::vector<unsigned char>& bytes);
int vantrel_bufunput(int buffer);
// Bytes held, including those pushed back in front; -1 for a bad or free id.
std::int32_t vantrel_buffer_size(int buffer);
int vantrel_prescan_on(int buffer, std::int32_t size);
int vantrel_prescan_off(int buffer);
// Writes the n (1 to 4) low bytes of value, most significant first.
int vantrel_write_int(int buffer, std::int32_t value, int n);
// Two bytes, most significant first, sign-extended; 0 when empty; a lone byte's value.
int vantrel_read_int(int buffer);
// Drops every byte the buffer holds.
void empty_buffer(int buffer);
// Appends every byte of source to the end of target, emptying source: 0, or 4.
int move_buffer_bytes(int source, int target);

// ---------------------------------------------------------------------------------------
// Device interface.

// Empties the slots and the font registry; a resolution of 0 or less is refused (-1) and
// 1440 used instead.
int device_init(const char* base_path, std::int32_t resolution);
// The slots, for the page writer to fill after device_init.
DeviceInterface& device_interface();
std::int32_t device_get_x(); // device units
std::int32_t device_get_y();
std::int32_t twips_to_device(std::int32_t length);
std::int32_t device_to_twips(std::int32_t length);

int device_select_font(int font_id);
int device_set_colour(std::int32_t colour);
int device_new_line();
int device_show_text(int vstream); // drains the VirtualStream
int device_set_y(std::int32_t y);
int device_set_x(std::int32_t x);
int device_move_y(std::int32_t dy);
int device_move_x(std::int32_t dx);
int device_set_line_start(std::int32_t x);
int device_set_line_advance(std::int32_t dy);
int device_horizontal_rule(std::int32_t length, int line_type, std::int32_t colour);
int device_vertical_rule(std::int32_t length, int line_type, std::int32_t colour);
// 1 drawn, 0 not drawn (or no slot), -1 failure. Drains the buffer.
int device_place_picture(int buffer, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height);
int device_begin_page(std::int32_t width, std::int32_t height);
int device_end_page();
std::int32_t device_get_char_width(int font_id, unsigned char character);
std::int32_t device_get_font_depth(int font_id, int flags);
std::int32_t device_get_font_height(int font_id, int flags);
std::int32_t device_get_strike_height(int font_id);
std::int32_t device_get_superscript_shift(int font_id);
std::int32_t device_get_subscript_shift(int font_id);
int device_define_font(int parent_id, std::string_view name, std::int32_t size,
                       std::int32_t attributes);
// The registry's record of a font id, or null (ids outside 1..500 never have one).
const FontRecord* find_font_record(int font_id);

// ---------------------------------------------------------------------------------------
// Engine fonts.

int vantrel_set_default_font_for_frame(FrameRecord& frame);
int vantrel_set_font_and_point_size(FrameRecord& frame, std::string_view name, std::int32_t size);
int vantrel_set_font_attributes(FrameRecord& frame, int attributes);
// 0, or 5 (the record is then an empty name and zeros).
int vantrel_get_font_record(int font_id, FontRecord& record);
int vantrel_scaled_font(int font_id, int percent);
std::int32_t scaled_point_size(std::int32_t size, int percent);
int display_font_for_attributes(const FrameRecord& frame);
// The document's font definition table (the font definition tag replaces it).
void vantrel_clear_font_definitions();
// 0, or 8 when the table is full (the entry is dropped). The name is cut to 31 characters.
int vantrel_add_font_definition(std::int32_t document_font_id, std::string_view name);
std::string_view vantrel_get_font_name_from_id(std::int32_t document_font_id);

// ---------------------------------------------------------------------------------------
// Frames.

void clear_frame_table();
// 0 and the new frame's id in frame_id; 8 when no slot, memory or command buffer is left;
// or the failing status of the reset. A failed open leaves the table as it was.
int vantrel_open_frame(int kind, std::int32_t kind_id, std::int32_t origin_x, std::int32_t origin_y,
                       std::int32_t width, std::int32_t height, std::int32_t buffer_size,
                       int& frame_id);
int vantrel_prepare_a_blank_frame(FrameRecord& frame);
int vantrel_close_frame(FrameRecord* frame);
FrameRecord* vantrel_find_frame_by_id(int id);
FrameRecord* vantrel_locate_frame(int kind, std::int32_t kind_id);
FrameRecord* parent_frame(const FrameRecord& frame);
using FrameFunction = int (*)(FrameRecord& frame);
int vantrel_process_all_frames(FrameFunction function);
std::int32_t frame_absolute_x(const FrameRecord& frame, std::int32_t x);
std::int32_t frame_absolute_y(const FrameRecord& frame, std::int32_t y);

std::int32_t vantrel_leftmost_boundary(const FrameRecord& frame);
std::int32_t vantrel_left_boundary(const FrameRecord& frame);
std::int32_t vantrel_rightmost_boundary(const FrameRecord& frame);
std::int32_t vantrel_right_boundary(const FrameRecord& frame);
std::int32_t vantrel_topmost_boundary(const FrameRecord& frame);
std::int32_t vantrel_bottommost_boundary(const FrameRecord& frame);
std::int32_t vantrel_bottom_boundary(const FrameRecord& frame);
bool vantrel_on_leftmost_boundary(const FrameRecord& frame);
std::int32_t vantrel_distance_to_line_bottom(const FrameRecord& frame);
std::int32_t distance_to_line_top(const FrameRecord& frame);
// The line holds content: x lies right of the left boundary.
bool line_holds_content(const FrameRecord& frame);

int vantrel_frame_applicable(const FrameRecord& frame);

// 0, or 4. The count of moved bytes follows them on the push buffer in 4 bytes.
int push_line_buffer();
int pop_line_buffer();

bool baseline_intersects(const FrameRecord& frame, const FrameRecord& positioned);
bool positioned_frame_in_line(const FrameRecord& frame, const FrameRecord& positioned);
FrameRecord* vantrel_APO_inline_is_in(const FrameRecord& frame, std::int32_t page_x);
std::int32_t vantrel_near_bound(const FrameRecord& frame, std::int32_t page_x, bool across);
std::int32_t vantrel_far_inline_bound(const FrameRecord& frame, std::int32_t page_x);
int reanchor_APO(FrameRecord& frame);

// Positioned frames of the PDF document revision, anchored in the given frame.
// The lowest id from 0 to 39 that no positioned frame has (flags ignored), or -1.
int next_APO_id();
// A width or height of 0 fills the rest of the anchor, but no less than an inch.
void calculate_APO_coordinates(const FrameRecord& anchor, std::int32_t x, std::int32_t y,
                               std::int32_t& width, std::int32_t& height);
// 1 fits, 0 does not (the frame is then held), or a device failure. A frame that does not
// wrap is placed below the anchor's current line, ending the line or the page first when
// it does not fit beside or below it.
int APO_can_fit_on_page(FrameRecord& anchor, int wrap, std::int32_t& x, std::int32_t& y,
                        std::int32_t width, std::int32_t height);
// A frame reaching past the anchor's rightmost boundary keeps only the room right of x.
std::int32_t narrow_APO_width(const FrameRecord& anchor, std::int32_t x, std::int32_t width);

// ---------------------------------------------------------------------------------------
// Document.

void set_engine_revision(EngineRevision revision);
// The distance of headers from the page top and of footers from the page bottom.
void vantrel_set_header_margin(std::int32_t twips);
void vantrel_set_footer_margin(std::int32_t twips);
// Sources laid out with blanks keep a blank at a line start instead of dropping it once.
void vantrel_keep_leading_blanks(bool keep);
// Opens the work buffers and the main frame on a clean frame table: 0, 8 or 5.
int vantrel_open_document();
// Closes every frame and the work buffers and forgets every font record.
void release_document();
[[noreturn]] void engine_fatal_error(int code, const char* routine);

// Items (the line-building code feeds them; see items.cpp).
enum DocumentItem : int {
    item_character = 1,
    item_bottom_margin = 3,
    item_left_margin = 4,
    item_right_margin = 5,
    item_top_margin = 6,
    item_line_start = 7,
    item_new_line = 8,
    item_font = 9,
    item_colour = 10,
    item_revision_mode = 11,
    item_tab = 12,
    item_underline_on = 14,
    item_underline_off = 15,
    item_strike_on = 16,
    item_strike_off = 17,
    item_superscript_on = 18,
    item_superscript_off = 19,
    item_subscript_on = 20,
    item_subscript_off = 21,
    item_move_y = 24,
    item_move_x = 25,
    item_page_number = 28,
};
// 0 or a positive status for success (4, 5 and 8 are failures), a negative status for a
// device failure. More than kMaxNesting nested calls end the conversion with 5.
int vantrel_add_to_document(FrameRecord& frame, int item, const std::int32_t* value);
int process_a_character(FrameRecord& frame, int character);
// Adds the first of the count characters bytes[0..count) that need nothing but their width,
// as many vantrel_add_to_document calls would, and returns how many. bytes[0..available)
// is what follows for the word look-ahead: the input known so far, or with carried the
// rest of the carried bytes being fed back. 0 leaves the next to that call.
std::size_t vantrel_add_plain_characters(FrameRecord& frame, const unsigned char* bytes,
                                         std::size_t count, std::size_t available,
                                         bool carried = false);
void update_frame_for_new_page(FrameRecord& frame);
int update_frame_for_new_line(FrameRecord& frame, std::int32_t first_width);
void update_line_extents(FrameRecord& frame);
std::int32_t calculate_baseline_increment(const FrameRecord& frame);
int change_margins(FrameRecord& frame, int item, std::int32_t value);
// Measures, aligns and moves the line being built into the frame's command buffer, or
// hands a full frame to vantrel_hit_frame_bottom (the line then stays where it is).
int flush_line_to_frame(FrameRecord& frame, bool last_line);
// Writes the line's bytes to the frame with free / blanks after each blank (3 or more).
int justify_line(const std::vector<unsigned char>& line, std::size_t first, std::int32_t free,
                 FrameRecord& frame);
// Writes the start commands of requested underline and strike-through before a character
// or tab, and the gaps of words-only underline.
int update_attributes_before_insertion(FrameRecord& frame, int item, int character);
// At a line start: margins, width and height from their defaults, x at the left boundary.
// Whether x is at the line start afterwards.
bool check_for_new_line_update(FrameRecord& frame);
// Ends an active underline and strike-through at x; they start again at the next character.
int deactivate_line_break_attributes(FrameRecord& frame);

// ---------------------------------------------------------------------------------------
// Line breaking and tabs.

std::int32_t space_to_next_tab_stop(const FrameRecord& frame);
int type_of_next_tab_stop(const FrameRecord& frame); // 'L', 'C', 'R', 'D' or the stop's letter
// Measuring modes of the look-ahead.
inline constexpr int measure_word = 0;
inline constexpr int measure_centre = 1;
inline constexpr int measure_right = 2;
inline constexpr int measure_decimal = 3;
struct Measurement {
    std::int32_t width = 0; // twips; 0 when the look-ahead failed
    int status = status_ok; // status_broken when it could not be started or ended
};
// The width of the text that follows, read ahead without consuming it: the rest of the
// carried bytes while they are fed back, else the document input.
Measurement space_occupied_by_item(const FrameRecord& frame, int mode);
// The look-ahead of the mode passes over the tag of this name (it ends at any other).
bool look_ahead_passes(const unsigned char name[3], int mode);
// An item_tab's value: (type letter << 8) | column.
int process_a_tab(FrameRecord& frame, int type, int column);
// Where a character or tab (item 1 or 12) goes: 0 place it here; 1 it was placed by the
// call itself (after a move or a line break it was added again); negative or a failure
// status otherwise.
int skip_over_APOs(FrameRecord& frame, int item, std::int32_t value);

// ---------------------------------------------------------------------------------------
// Frame command buffer replay and page output.

// Replays the frame's command buffer to the device, consuming it.
int flush_frame_to_page(FrameRecord& frame);
// Reasons of vantrel_hit_frame_bottom.
inline constexpr int reason_no_fit = 0;
inline constexpr int reason_hard_break = 1;
inline constexpr int reason_column_end = 3;
inline constexpr int reason_forced_end = 4;
int vantrel_hit_frame_bottom(FrameRecord& frame, int reason);
int vantrel_close_page(bool final_close);
int output_page();
int output_APO_frame(FrameRecord& frame);
// Feeds the carry-over buffer back into the frame as items; 5 when it ends in an escape.
int process_temporary_buffer(FrameRecord& frame);

// ---------------------------------------------------------------------------------------
// Columns and table rows.

// The frame is in a column mode: newspaper columns (1) or table rows (2, 3).
bool in_column_mode(const FrameRecord& frame);
// Ends the frame's column mode: 0 or a status.
int end_column_mode(FrameRecord& frame);
// The column or row branch of vantrel_hit_frame_bottom, for a frame in a column mode.
int column_hit_frame_bottom(FrameRecord& frame, int reason);
// Parts of a row's rules: a row in between, its last page, its first page, a whole row.
inline constexpr int rules_between = 0;
inline constexpr int rules_last_page = 1;
inline constexpr int rules_first_page = 2;
inline constexpr int rules_whole_row = 3;
// Writes the rules of the row (or the column rules) into the frame's buffer: 0, or 4.
int draw_lines_in_table(FrameRecord& frame, int part);
