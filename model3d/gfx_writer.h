// The graphics file writer of the 3-D model converter: one version-2 record per call,
// through the runtime's output sink with a 2048-byte buffer over the temporary file, with
// a running box of everything drawn that is patched into the picture header at the end.
//
// Exactly one picture header follows the signature: when a record other than those two
// comes (or the file ends) before any, a default one is written first, and a later
// picture header is not written. No NaN or infinity is written: such a value becomes 0.0
// and leaves the box alone. Failures end the conversion through fail_conversion: the file
// cannot be created 1, a write or seek error 4, a write that takes nothing 10.
#pragma once

#include <cstdint>

#include "model3d/model3d_state.h"

constexpr int GFX_BUFFER_SIZE = 2048;
constexpr int BOX_PATCH_OFFSET = 36;
constexpr int kDefaultPictureHeaderWord = 999;
constexpr double kDefaultExtent = 12.0;

// Creates the temporary file (registered for deletion) and starts the writer on it.
int open_3d_output(const char* name);
void put_gfx_byte(int byte);
void flush_gfx_output();
std::int64_t seek_gfx_output(int handle, std::int64_t offset);
// End record, box patch, and the temporary file becomes the input.
void finish_3d_output();
void reopen_gfx_output_as_input();

void write_gfx_u8(unsigned value);
void write_gfx_u16(unsigned value);
void write_gfx_u24(std::uint32_t value);
void write_gfx_8_bytes(double value);
void write_gfx_string(const char* text);
void write_gfx_record_header(unsigned code, std::uint32_t length);
void write_gfx_coordinate(double value, int axis);

void write_gfx_signature();
void write_picture_header(unsigned word, double units_per_inch, double x0, double y0, double x1,
                          double y1);
void write_pen(unsigned style, std::uint32_t colour, double width_x, double width_y);
void write_brush(unsigned pattern, std::uint32_t colour);
void write_move_to(double x, double y);
void write_line_to(double x, double y);
void begin_polyline_record(std::int32_t n);
void begin_polygon_record(std::int32_t n);
int add_poly_point(double x, double y);
void end_poly_record();
void write_text_angle(unsigned angle);
void write_font(double height, const char* face_name);
void write_text(double x, double y, const char* text);
void write_begin_composite();
void write_end_composite();
void write_bezier(const double points[8]);
// Coefficients A to F of A x² + B xy + C y² + D x + E y + F = 0, then the end points.
// The box takes the end points and, for an ellipse, the whole ellipse.
void write_conic_arc(const double coefficients[6], const double start[2], const double end[2]);
