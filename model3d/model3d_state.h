// Module state of the 3-D model converter: the conversion context every entity handler
// shares, the converter-wide values and the graphics file writer of the temporary file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/output_sink.h"

// 16 reals row by row, acting on column vectors (x, y, z, w).
using Matrix4 = std::array<double, 16>;
using Vector4 = std::array<double, 4>;

inline constexpr Matrix4 kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct EntityHeader {
    std::int32_t entity_form = 0;
    std::int32_t attribute_word = 0;
    std::int32_t blank_flag = 0;
    std::int32_t colour_number = 0;
    std::int32_t line_font = 0;
    std::int32_t line_weight = 0;
    std::int32_t inheritance_flag = 0;
};

struct ConversionContext {
    int delimiter = ',';
    double view_scale = 1.0;
    double extent = 12.0;
    double draw_origin[3] = {0.0, 0.0, 0.0};
    // Until a Global Settings entity: what an empty one over a zeroed buffer gives, so
    // early pens are the thinnest line.
    double weight_graduations = 1.0;
    double max_line_width = 0.0;
    Matrix4 entity_transform = kIdentityMatrix;
    Matrix4 subfigure_composite = kIdentityMatrix;
    Matrix4 subfigure_translation = kIdentityMatrix;
    Matrix4 view_matrix = kIdentityMatrix;
    Matrix4 subfigure_scale = kIdentityMatrix;
    EntityHeader inherited_header = {0, 0, 0, 0, 0, 0, 1};
    int in_drawing = 0;
    int in_view = 0;
};

// A view recorded inside a Drawing.
struct ViewRecord {
    Matrix4 view_matrix = kIdentityMatrix;
    double scale = 1.0;
    double origin[3] = {0.0, 0.0, 0.0};
};

// The arc the leaders of an angular dimension run on.
struct AngularLeaderArc {
    double vertex_x = 0.0;
    double vertex_y = 0.0;
    double radius = 0.0;
    int turn_flag = 0; // 0: the next leader arc runs counter-clockwise
};

struct GfxWriterState {
    bool open = false;
    int handle = -1; // the temporary file
    std::string file_name;
    OutputSink sink; // over the handle, GFX_BUFFER_SIZE bytes
    // min x, min y, max x, max y of every coordinate written.
    double running_box[4] = {0.0, 0.0, 0.0, 0.0};
    std::int32_t points_left = 0;
    bool header_written = false;
};

struct Model3dState {
    GfxWriterState writer;
    // The entity stream's bytes (the next byte, or -1 at the end).
    std::function<int()> source;
    std::array<double, 12> parameter_buffer{};
    EntityHeader current_header;
    // The byte that ended the last header read: its entity ended with it when '>' or -1.
    int header_end = 0;
    std::uint32_t definition_colour = 0;
    // Views recorded inside Drawings, oldest first.
    std::vector<ViewRecord> view_list;
    // Inside an angular dimension.
    bool has_leader_arc = false;
    AngularLeaderArc leader_arc;
    // Entities being converted inside one another.
    int depth = 0;
};

Model3dState& model3d_state();
