// The PDF graphics writer: the PDF-graphics filter main and its record callbacks.
//
// A conversion writes either a one-page PDF 1.0 file (objects 1 Catalog, 2 Pages, 3 Page,
// 4 content stream, 5 its length, 6 ProcSet, resources from 7 on) or a commented fragment
// of page content. Every line the writer produces ends with CR LF. State lives in
// pdf_state() (pdfgraphics/pdf_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfgraphics/pdf_state.h"
#include "shell/shell.h"

// QPX612T's string resources (its format table, extension and flags). The count is a
// constant so that a BuildProfile needs no initialisation at load time.
extern const StringResource kQpx612tResources[];
inline constexpr std::size_t kQpx612tResourceCount = 4;

// The filter main the shell calls with the ArgumentVector.
int pdf_filter_main(int argc, char** argv);
// The whole conversion from an opened input and output; returns 0.
int write_pdf_graphic();

// Option V: "mode first_image first_font" (the last two optional). Mode 1 selects the
// fragment form. A word without leading digits reads 0. The first numbers are capped so
// that the last number a conversion can hand out fits: at most 20 fonts (five families of
// four), and no more images than there are object numbers for (two each).
inline constexpr int kPdfMaxFontResources = 20;
inline constexpr int kPdfMaxImageResources = 0x7FFFFFFF / 2;
inline constexpr int kPdfMaxFirstFontNumber = 0x7FFFFFFF - (kPdfMaxFontResources - 1);
inline constexpr int kPdfMaxFirstImageNumber = 0x7FFFFFFF - (kPdfMaxImageResources - 1);
struct PdfModeOptions {
    int fragment = 0;
    int first_image_number = 0;
    int first_font_number = 0;
};
PdfModeOptions pdf_parse_mode_options(const char* v_text);

// MediaBox from the mapped picture box: at least 72 points on each axis around the
// picture, plus 18 points on every side. Saturates instead of overflowing.
struct PdfMediaBox {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PdfMediaBox pdf_media_box(double x0, double y0, double x1, double y1);

// Output helpers: bytes go to the output file through put_output_byte.
void pdf_write_text(const char* text, int line_end);
void pdf_write_line(const char* text); // pdf_write_text (text, 1)
void pdf_write_int(std::int64_t value);
void pdf_write_padded_int(std::int64_t value, int width);
void pdf_write_real(double value);
void pdf_write_hex_byte(int byte);
void pdf_write_line_end();
// A colour 0xRRGGBB as "r g b", each byte / 255.0.
void pdf_write_colour(std::uint32_t colour);
// The output position (tell_file of the output handle).
std::int64_t pdf_output_position();
// Writes the object's "N 0 obj" line and notes where it begins for the cross-reference
// table.
void pdf_begin_object(PdfWriterState& state, int number);

// Takes count consecutive numbers from counter (object, image or font numbers) and
// returns the first; the counter saturates at INT32_MAX instead of overflowing.
int pdf_take_numbers(int& counter, int count);
// Every callback that writes content or maps a point calls this first: content before
// the file's picture header is malformed input (the conversion ends with 2).
void pdf_require_head();

// Picture header callback (slot gr_picture_header).
int pdf_begin_picture(void* context);

// Paths and colours.
int pdf_pen(void* context);
int pdf_brush(void* context);
int pdf_move_to(void* context);
int pdf_line_to(void* context);
int pdf_rectangle(void* context);
int pdf_polyline(void* context);
int pdf_bezier(void* context);
int pdf_elliptic_arc(void* context);
int pdf_begin_closed_path(void* context);
int pdf_end_closed_path(void* context);
int pdf_start_compound_polygon(void* context);
int pdf_end_compound_polygon(void* context);

// Reads the current record's next point and maps it (file and output coordinates);
// false when the record holds no more points.
bool pdf_read_point(PdfPoint& point);
// A move that nothing was drawn to is ended with "n" before any other output (text,
// images); inside a closed path or compound polygon it joins the outline instead.
void pdf_end_pending_path(PdfWriterState& state);
void pdf_begin_subpath(double x, double y, PdfWriterState& state);
void pdf_paint_path(int stroke_only, PdfWriterState& state);
void pdf_save_current_point(const PdfPoint& point, PdfWriterState& state);
void pdf_write_stroke_state(PdfWriterState& state);
void pdf_write_fill_colour(PdfWriterState& state);

// Fills the slots of the path and colour callbacks (the images, fonts and text callbacks
// fill theirs in pdf_install_resource_callbacks).
using PdfCallback = int (*)(void* context);
void pdf_install_path_callbacks(PdfCallback* slots);

// Resources (images and fonts): their callbacks, the page's resource dictionaries and the
// resource objects after object 6 (full form) or after "%Resource Objects: 1" (fragment).
void pdf_install_resource_callbacks(PdfCallback* slots);
void pdf_write_resource_dicts(PdfWriterState& state);
void pdf_write_resource_objects(PdfWriterState& state);
// Frees the resource list, deleting each image's temporary file first.
void pdf_free_resources(PdfWriterState& state);
