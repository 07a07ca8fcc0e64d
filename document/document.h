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
int tt_APO();
int tt_APF();
int tt_PCT(); // PDS and PCT

// Positioned frames: opens one anchored in the current frame, placed and sized against it
// (the values are written back), and makes it the current frame; null when it cannot be
// opened. Closing gives the anchoring frame back its line, colour and font.
FrameRecord* open_an_APO(int& wrap, std::int32_t& x, std::int32_t& y, std::int32_t& width,
                         std::int32_t& height);
int close_an_APO(FrameRecord& frame);
// Tabs, alignment and rulers.
int tt_BCA();
int tt_BRA();
int tt_BRJ();
int tt_ERJ();
int tt_AFR();
int tt_EAT();
int tt_ctx();
int tt_ECT();
int tt_TAB();
int tt_CTB();
int tt_DTB();
int tt_RUL();
int tt_NTB();
// An item_tab of the type letter and the column (clamped to 0..255): the item's result.
int insert_aligned_tab(FrameRecord& frame, int type, int column);
// Paragraph indents (STM, LMR, LRT, IPS and RMI).
int tt_STM();
// Reads ahead from the indent tag of the key (its name read) and puts the input back as it
// was, less the indent's blanks and tab: 0, or -1 (indents 0) when nothing could be recorded.
int scan_paragraph_indents(std::int32_t default_left_margin, std::int32_t& first,
                           std::int32_t& left, std::int32_t& right, std::int32_t key);
int scan_indents_exact(std::int32_t default_left_margin, std::int32_t& first, std::int32_t& left,
                       std::int32_t& right, std::int32_t key);

// Headers, footers and notes.
int tt_HF1();
int tt_HF2();
int tt_HFX();
int tt_FNT();
int tt_EFN();
// Columns and tables.
int tt_CDS();
int tt_BCM();
int tt_ECM();
int tt_HCB();
int tt_BRO();
int tt_BCO();

// Character, font and attribute tags.
int tt_HEX();
int tt_UCS();
int tt_XCS();
int tt_FDT();
int tt_SPF();
int tt_BCL();
int tt_ECL();
int tt_BBT();
int tt_EBT();
int tt_ITO();
int tt_ITF();
int tt_BCU();
int tt_ECU();
int tt_BCS();
int tt_ECS();
int tt_SUM();
int tt_BUL(); // BUL and BDU
int tt_EUL(); // EUL and EDU
int tt_BSO();
int tt_ESO();
int tt_SPS();
int tt_EPS();
int tt_SBS();
int tt_EBS();
int tt_BRL();
int tt_ERL();
int tt_PPN();
// Reads the font table tag's entries into the engine's font definitions; 0.
int vantrel_get_font_definition_table();

// Line, margin and page-size tags.
int tt_HNL();
int tt_SNL();
int tt_DID();
int tt_HNP();
int tt_RSP();
int tt_HTM();
int tt_FBM();
int tt_SBP();
int tt_STP();
int tt_RSM();
int tt_PGW();
int tt_SFL();
// 1 for the source formats whose soft line ends are hard ones and whose blanks at a line
// start are kept, else 0.
int vantrel_ascii_style_converter(int source_format);

// Date and time fields.
int tt_DTF();
// The current local date and time in the format; 0. The output is NUL-ended.
int format_date_time_now(const char* format, char* output, int size);
// stamp: the eight time-stamp bytes (weekday, year - 1980, month, day, hour, minute,
// second, milliseconds' low byte). Locale 0 is English; target page 0 keeps the names'
// characters as they are.
int format_date_time(const char* format, char* output, int size, const unsigned char stamp[8],
                     int locale, int target_page);
// The value's decimal digits, without a terminator; how many.
int put_decimal_digits(char* buffer, int value);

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
