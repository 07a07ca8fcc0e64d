// The PDF graphics writer's resources: bitmaps become image XObjects, font records pick
// one of the standard Type 1 families, and text records draw with them.
//
// Resources live in pdf_state().resources in creation order. An image takes two object
// numbers (its object and its length object), a font one; a font family registers its
// four members (plain, bold, italic, bold italic) once.
#pragma once

#include <cstdint>

#include "graphics/face_table.h"
#include "pdfgraphics/pdf_state.h"

// Record callbacks (each takes the writer's context and returns 0).
int pdf_colour_table(void* context);
int pdf_image_frame(void* context);
int pdf_bitmap(void* context);
int pdf_select_font(void* context);
int pdf_text_angle(void* context);
int pdf_text_style(void* context);
int pdf_text(void* context);

// The base font name ("/Helvetica-BoldOblique") of a family's member (0 plain, 1 bold,
// 2 italic, 3 bold italic).
const char* pdf_base_font_name(int family, int member);
// Makes the family current, registering its four font resources the first time.
void pdf_use_font_family(PdfWriterState& state, int family);

// The height a text is set in: the last font record's, or 12 points before any.
double pdf_text_font_height(const PdfWriterState& state);

// Bitmaps whose pixels could not come from their record: no run of the row coding turns
// one record byte into more than 64 pixel bytes, and no pixel byte becomes more than six
// image bytes (a 4-bit pixel written as red, green and blue).
constexpr std::int64_t kMaxPixelBytesPerRecordByte = 64;
constexpr std::int64_t kMaxImageBytesPerPixelByte = 6;

// The image's placement size in points from its pixels and its resolution (0 counts as
// 72 dots per inch), in reals: an image smaller than a point stays visible.
double pdf_image_extent(std::uint32_t pixels, int resolution);

// The image and font objects, each in the form the writer's state selects.
void pdf_write_image_object(PdfWriterState& state, PdfResource& resource);
void pdf_write_font_object(PdfWriterState& state, PdfResource& resource);
