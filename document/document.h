// The intermediate document reader: the tagged document stream, its dispatch to the tag
// handlers, the parameter readers, and the code-page translation (which the graphics
// filter uses too).
#pragma once

#include <cstdint>
#include <span>

#include "document/code_page.h"

// ---------------------------------------------------------------------------------------
// Tagged document stream.

inline constexpr int kEsc = 0x1B;
inline constexpr int kGs = 0x1D;
inline constexpr int kRs = 0x1E;
inline constexpr int kUs = 0x1F;

// Packs a tag name into its key; 0 (no tag has it) when either of the first two bytes is
// not a capital letter.
std::int32_t pack_tag_key(int first, int second, int third);
std::int32_t pack_tag_key(const char* name); // three characters

inline constexpr std::int32_t key_BHT = 0x5102;
inline constexpr std::int32_t key_EHT = 0x5105;

using TagHandler = int (*)();
inline constexpr unsigned tag_main_frame_only = 1;
// The older revision (the PDF document build) lacks the tag, or takes it in the main
// frame only.
inline constexpr unsigned tag_standard_only = 2;
inline constexpr unsigned tag_main_frame_only_older = 4;

struct TagEntry {
    char name[4];
    std::int32_t key;
    TagHandler handler; // null until the tag's handler is built: skipped like unknown tags
    unsigned flags;
};

std::span<const TagEntry> tag_table();
// The entry of the key in the engine's revision, or null.
const TagEntry* find_tag(std::int32_t key);

struct FrameRecord;
int vantrel_begin_processing();
int vantrel_end_processing();
int process_ICF();
int in_clip_region(const FrameRecord& frame);
// The group skip: 0, or -1 when the input ended inside the group.
int vantrel_eat_ICF(std::int32_t key);
// The frame receiving items.
FrameRecord& reader_current_frame();
void set_reader_current_frame(const FrameRecord& frame);
// vantrel_add_to_document for the reader: a positive failure status (4, 5, 8) ends the
// conversion with that code; otherwise the status is returned.
int reader_add_item(FrameRecord& frame, int item, std::int32_t value);

// Tag handlers built so far.
int tt_DTX();

// ---------------------------------------------------------------------------------------
// Parameter readers: each returns its value, or -1 for a missing parameter. A reader that
// meets the RS pushes it back.

int read_hex_param();
int read_hex_byte_param();
int read_dec_param();
int read_long_param();
int read_char_param();
// The value, or 0 with parameter_missing set to -1.
int vantrel_get_dec();
int vantrel_get_long();
int vantrel_get_hex();
int vantrel_get_hex_byte();

int eat_tag();         // the rest of the current tag, with nesting
int skip_to_tag_end(); // up to and including the next RS
int peek_tag(std::int32_t key);
int expect_tag(std::int32_t key);
std::int32_t read_tag_key(); // after an ESC: the GS (unchecked) and the name

// One string parameter, embedded character tags converted; its length. A NUL follows.
int vantrel_get_string(char* buffer, int size);
int read_ucs_chars(char* buffer, int room);
int read_extended_char(int target_page);
int convert_extended_char(int code, int page, int target_page);
void eat_char_fallback();
