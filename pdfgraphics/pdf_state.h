// Module state of the PDF graphics writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/pdf_objects.h"

// A point as the writer remembers it: as read from the file (before mapping) and mapped
// into output units (points).
struct PdfPoint {
    double file_x = 0.0;
    double file_y = 0.0;
    double x = 0.0;
    double y = 0.0;
};

enum PdfResourceKind : int {
    pdf_resource_image = 0,
    pdf_resource_font = 1,
};

// One image or font resource of the page, in creation order.
struct PdfResource {
    int kind = pdf_resource_image;
    int width = 0;
    int height = 0;
    int object_number = 0; // an image's length object is object_number + 1
    std::string name;      // "/TWGbit3", "/TWGfont5"
    std::string file_name; // image: temporary pixel file; font: base font name
    int family = -1;       // font: its base-font group
    int one_bit = 0;       // image: 1 for a 1-bit image
};

struct PdfWriterState {
    bool head_written = false; // the file's head has been written (once per conversion)
    bool path_open = false;    // path operators were written and not yet painted or ended

    int fragment = 0;
    int pending_end_path = 0;
    int closed_path_started = 0;
    int closed_path_depth = 0;
    int compound_depth = 0;
    int pen_style = 1;
    int brush_pattern = 1;
    int image_frame_pending = 0;
    int images_used = 0;
    int fonts_used = 0;
    int text_style = 0;
    int next_image_number = 0;
    int next_font_number = 0;
    int next_object_number = 7;
    PdfObjectTable objects;              // where each object begins
    std::int64_t length_placeholder = 0; // fragment: the "%Length: " digits to patch
    std::int64_t content_start = 0;
    std::array<std::uint32_t, 256> palette{};
    std::uint32_t fill_colour = 0;
    std::uint32_t brush_colour = 0; // the last brush's, which a text's fill colour hides
    // The next Bezier chain is an elliptic arc's: an open curve, stroked even when its
    // start and end coincide.
    int arc_chain_pending = 0;
    std::uint32_t pen_colour = 0;
    double text_angle = 0.0;
    int current_font = -1; // index into resources of the current family's plain member
    PdfPoint image_frame_first;
    PdfPoint image_frame_second;
    PdfPoint last_point;
    std::vector<PdfResource> resources;
};

PdfWriterState& pdf_state();
