// Module state of the graphics reader: ReaderState (saved whole around an embedded
// picture) and the reader context that lies outside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A point as the reader hands it out. Which half is the source and which the result of a
// step depends on the picture's number format and on the client's real_output.
struct GraphicsPoint {
    std::int32_t int_x = 0;
    std::int32_t int_y = 0;
    double real_x = 0.0;
    double real_y = 0.0;
};

// A client's callback: takes the client's context; its result is ignored.
using RecordCallback = int (*)(void* context);
// A client's 61 callbacks indexed by record code; an empty slot means the client does not
// take the record.
using record_callback_array = std::array<RecordCallback, 61>;

// Decoded gr_text_block (lives only while its parser runs).
struct TextBlock {
    std::uint16_t word = 0;       // not interpreted
    std::uint16_t flags = 0;      // bit 0: lines are not wrapped at the box width
    std::string first_string;     // not interpreted
    std::uint16_t attributes = 0; // bit 0 bold, bit 1 italic
    std::string face;
    std::uint8_t red = 0, green = 0, blue = 0;
    std::uint8_t horizontal_align = 0; // 0 left, 1 right, 2 centred, 3 left
    std::uint8_t vertical_align = 0;   // 0 top, 1 centred, 2 bottom
    std::string text;                  // lines separated by LF; 0x10 opens an attribute run
    std::uint16_t spacing_percent = 0; // 0: line_spacing gives the spacing
    GraphicsPoint font_size;           // y scalar
    GraphicsPoint line_spacing;        // y scalar
    GraphicsPoint unused_scalars[3];   // x scalars, not interpreted
    GraphicsPoint first_corner;        // mapped (left, top)
    GraphicsPoint second_corner;       // mapped (right, bottom)
    GraphicsPoint left_margin;         // x scalar
    GraphicsPoint unused_y1;           // y scalar, not interpreted
    GraphicsPoint right_margin;        // x scalar
    GraphicsPoint unused_y2;           // y scalar, not interpreted
};

// Decoded gr_code_48 (lives only while its parser runs; nothing in the system draws it).
struct Code48Record {
    std::string first_string;
    std::uint16_t word1 = 0;
    std::uint8_t byte1 = 0;
    std::uint16_t word2 = 0;
    std::string second_string;
    GraphicsPoint scalars[4]; // x scalars
    std::uint8_t bytes[2] = {0, 0};
    std::uint16_t kind = 0;
    // The fields of the kind in file order (1-4: one word, two bytes; 7: three bytes;
    // 8: three words, one byte; 9: two words, one byte).
    std::uint16_t kind_words[3] = {0, 0, 0};
    std::uint8_t kind_bytes[3] = {0, 0, 0};
};

struct ReaderPen {
    int style = 0;            // 0 to 5
    std::uint32_t colour = 0; // 0xRRGGBB
    GraphicsPoint width;      // x fields: width x scalar; y fields: width y scalar
    // The two width scalars as the file holds them (x, y), for records written back.
    double raw_width_x = 0.0;
    double raw_width_y = 0.0;
};

struct ReaderBrush {
    int pattern = 0;
    std::uint32_t colour = 0;
    int optional_word = 0; // 0 when the record does not hold it
};

struct ReaderFont {
    GraphicsPoint height; // y scalar
    std::string face;     // at most 50 bytes, up to the writer's NUL
};

struct ReaderText {
    GraphicsPoint position;           // mapped
    std::vector<unsigned char> bytes; // valid during the callback; a NUL after the text
    int length = 0;                   // bytes after the position, the writer's NUL included
    int style = 0;                    // gr_text_style: bit 0 bold, bit 1 italic
};

struct ReaderBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int x_resolution = 0;
    int y_resolution = 0;
    int bits_per_pixel = 0;
    std::int64_t bytes_per_row = 0; // (width * bits per pixel + 7) / 8, in 64 bits
    // A depth of 1, 4, 8 or 24 and a row size from 1 to INT32_MAX: anything else is a
    // malformed record the client must not decode.
    bool rows_valid = false;
};

struct ColourTriple16 {
    std::uint16_t red = 0, green = 0, blue = 0;
};

struct ReaderState {
    int header_word = 0;
    int version = 0; // 2 or 3
    int real_output = 0;
    int number_format = 0; // 0 integer_16, 1 real_64
    double output_scale = 1.0;
    double x_scale = 1.0;
    double y_scale = 1.0;
    double units_per_inch = 0.0;
    // Set by a valid gr_picture_header; nothing is mapped before.
    int header_seen = 0;
    std::int32_t clip_box[4] = {0, 0, 0, 0}; // x0, y0, x1, y1
    double picture_box[4] = {0.0, 0.0, 0.0, 0.0};
    double max_extent = 65535.0;
    GraphicsPoint output_offset;
    int point_size = 4;
    // The current record; consumed counts the body bytes taken by the parser, the callback
    // and the point and scalar readers, 0 between records.
    int record_code = 0;
    std::int64_t record_length = 0;
    std::int64_t consumed = 0;
    int points_in_record = 0;
    int points_read = 0;
    // Record parameters.
    std::uint32_t colour_table[256] = {};
    ColourTriple16 colour_table_16[256] = {};
    int grey_exponent = 0;
    std::uint16_t grey_table[256] = {};
    int table_count = 0; // as declared by the last table record (may exceed 256 or be < 0)
    int text_angle_word = 0;
    int rotation_angle_word = 0;
    std::uint32_t code_25_colour = 0;
    std::uint32_t background_colour = 0;
    int code_05_word = 0;
    GraphicsPoint code_05_scalars; // x fields: x scalar; y fields: y scalar
    std::uint32_t code_05_colour = 0;
    int code_39_word = 0;
    int code_39_values[4] = {0, 0, 0, 0};
    GraphicsPoint code_39_point; // not mapped
    int code_40_word = 0;
    int code_41_word = 0;
    int code_49_words[5] = {0, 0, 0, 0, 0};
    int code_50_words[3] = {0, 0, 0};
    int picture_end_word = 0;
    int target_code_page = 437;
    int file_code_page = 437;
};

// The tolerance of the conic helpers when no Global Settings of a 3-D model set another.
constexpr double kDefaultModelTolerance = 3.81e-6;

struct GraphicsState {
    ReaderState reader;
    // Reader context outside ReaderState.
    record_callback_array callbacks{}; // the callback column of the dispatch table
    void* client_context = nullptr;
    int reader_open = 0;
    // Embedded pictures.
    int inside_embedded = 0;
    int fit_flag = 0;
    GraphicsPoint embed_origin;
    GraphicsPoint embed_corner;
    std::optional<ReaderState> saved_reader;
    // The two corners of the last picture header as read, before mapping.
    GraphicsPoint raw_picture_corners[2];
    // Rotation (set by gr_rotation through the converters); rotation_active is its
    // per-record copy that read_record_point consults.
    int rotation_active = 0;
    int rotation_enabled = 0;
    int rotation_word = 0;
    double rotation_angle = 0.0;
    GraphicsPoint rotation_centre;
    // The conic helpers' tolerance (the 3-D model converter sets it from Global Settings
    // before the reader reads the records it wrote).
    double model_tolerance = kDefaultModelTolerance;
    // Parameter records.
    ReaderPen pen;
    ReaderBrush brush;
    ReaderFont font;
    ReaderText text;
    ReaderBitmap bitmap;
    std::optional<TextBlock> text_block;
    std::optional<Code48Record> code_48;
};

GraphicsState& graphics_state();
