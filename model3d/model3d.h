// The 3-D model converter: turns the entity stream of a version-3 intermediate graphics
// file into a temporary version-2 file, which then becomes the reader's input.
//
// Entity handlers take the ConversionContext alone, consume their own entity and what
// belongs to it, and draw through project_point and the record writers of
// model3d/gfx_writer.h. Malformed entity text is never an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/conic.h"
#include "model3d/gfx_writer.h"
#include "model3d/model3d_state.h"

// The version-3 preparation of the graphics reader: makes a unique temporary file beside
// the output file, converts the entity stream read from source into it and makes it the
// filter's input file.
void convert_3d_input(const std::function<int()>& source);

// ---- Stream readers (model3d/stream.cpp)

// A numeric token: at most kMaxTokenLength characters are kept, the rest is consumed.
constexpr int kMaxTokenLength = 99;
struct Token {
    char text[kMaxTokenLength + 1] = {};
    int length = 0;
};
// Deeper entities are skipped whole, so that no stream can exhaust the stack.
constexpr int kMaxNestingDepth = 200;

void set_3d_stream_source(std::function<int()> source);
int read_3d_char();
int read_entity_type();
// Returns the character that ended the token: the delimiter, '>' or -1.
int read_3d_token(Token& token, const ConversionContext& context);
// A token as an integer (decimal, clamped to 32 bits) or a real (0.0 when it is none).
std::int32_t token_integer(const Token& token);
double token_real(const Token& token);
void read_entity_header(EntityHeader& header, const ConversionContext& context);
// Leaves the stream behind the entity's closing '>'; an empty token keeps its slot.
void read_3d_reals(double* values, int n, const ConversionContext& context);
int read_3d_integers(std::int32_t* values, int n, const ConversionContext& context);
int read_3d_real_values(double* values, int n, const ConversionContext& context);
// A counted text: at most capacity - 1 of its bytes are kept in text, all are consumed.
// Returns the byte that ended the field (the delimiter, '>' or -1).
int read_hollerith_text(std::string& text, std::size_t capacity, const ConversionContext& context);
// The fields of one entity, read one at a time: once a field has ended at the entity's
// '>' (or the input's end), every further field is empty and consumes nothing, so a
// count larger than the entity's data never reads into the entities that follow.
class EntityFields {
  public:
    // Right after the entity's header: an entity ended by its header has no fields.
    explicit EntityFields(const ConversionContext& context);
    bool ended() const { return ended_; }
    // A real; an empty field leaves value as it is and returns false.
    bool real(double& value);
    // A real; an empty field gives 0.0.
    double real_or_zero();
    // An integer (0 when empty).
    std::int32_t integer();
    // A counted text of at most capacity - 1 kept bytes; empty after the end.
    void text(std::string& out, std::size_t capacity);
    // Consumes what is left of the entity.
    void finish();

  private:
    void note_end(int c) { ended_ = c == '>' || c == -1; }
    const ConversionContext& context_;
    bool ended_ = false;
};
// Consumes the rest of the current entity with everything nested in it; counted texts
// are passed over, so a '<' or '>' inside one does not count as nesting.
void skip_3d_entity(const ConversionContext& context);

// ---- Context, dispatch and loops

void init_3d_context(ConversionContext& context);
void copy_context(ConversionContext& destination, const ConversionContext& source);
void copy_entity_header(EntityHeader& destination, const EntityHeader& source);
void report_unsupported_entity(const char* text, int type);
void dispatch_entity(ConversionContext& context);
void convert_entity_list(ConversionContext& context);
void convert_one_entity(ConversionContext& context);
int convert_3d_stream();

// ---- Entity type table (model3d/entity_table.cpp)

using EntityHandler = int (*)(ConversionContext& context);
struct EntityTypeEntry {
    std::int32_t type;
    const char* name;
    EntityHandler handler;
};
constexpr int kEntityTypeCount = 77;
extern const EntityTypeEntry entity_type_table[kEntityTypeCount];
int find_entity_type(int type);

// ---- Transforms and projection (model3d/projection.cpp)

void multiply_matrix(Matrix4& out, const Matrix4& a, const Matrix4& b);
void transform_vector(Vector4& out, const Matrix4& m, const Vector4& v);
void copy_vector4(Vector4& destination, const Vector4& source);
// The zero vector stays as it is.
void normalize_vector(Vector4& v);
void apply_entity_transform(Vector4& p, const ConversionContext& context);
void apply_subfigure_scale(Vector4& p, const ConversionContext& context);
void apply_subfigure_translation(Vector4& p, const ConversionContext& context);
void apply_subfigure_composite(Vector4& p, const ConversionContext& context);

// One projected point.
struct PointNode {
    double x;
    double y;
    double z;
};
// The projections of one model point, one per view, oldest recorded view first.
using PointNodes = std::vector<PointNode>;
// Points of a polyline or a segment set, each with its projections.
using PointList = std::vector<PointNodes>;

// The whole path of a point (w 1: a position, w 0: a direction); p is transformed in
// place.
PointNodes project_point(Vector4& p, const ConversionContext& context);
PointNodes project_to_views(Vector4& p, const ConversionContext& context, bool translate);
void new_point_list(PointList& list, Vector4 p, const ConversionContext& context);
void append_point_list(PointList& list, Vector4 p, const ConversionContext& context);
// Draws the list once per view; mode 1: two-point segments, otherwise one polyline.
int draw_point_lists(const PointList& list, int mode);

// ---- Drawing attributes (model3d/attributes.cpp)

std::uint32_t map_colour_number(std::int32_t colour_number);
int line_font_style(std::int32_t line_font);
double entity_pen_width(const EntityHeader& header, const ConversionContext& context);
void set_entity_pen(const EntityHeader& header, const ConversionContext& context);
void set_entity_fill(const EntityHeader& header, int pattern);
constexpr int kHollowBrush = 9;

// ---- Entity handlers

int handle_nop(ConversionContext& context);
int handle_annotation(ConversionContext& context);
int handle_geometry(ConversionContext& context);
int handle_drawing(ConversionContext& context);
int handle_transformation_matrix(ConversionContext& context);
int handle_subfigure_instance(ConversionContext& context);
int handle_composite_curve(ConversionContext& context);
int handle_view(ConversionContext& context);
int handle_draw_origin(ConversionContext& context);
int handle_plane(ConversionContext& context);
int handle_global_settings(ConversionContext& context);
int handle_line(ConversionContext& context);
int handle_point(ConversionContext& context);
int handle_circular_arc(ConversionContext& context);
int handle_conic_arc(ConversionContext& context);
int handle_copious_data(ConversionContext& context);
int handle_parametric_spline_curve(ConversionContext& context);
int handle_rational_bspline_curve(ConversionContext& context);
int handle_parametric_spline_surface(ConversionContext& context);
int handle_general_note(ConversionContext& context);
int handle_angular_dimension(ConversionContext& context);
int handle_leader(ConversionContext& context);
int handle_dimension(ConversionContext& context);
int handle_associativity_instance(ConversionContext& context);
int handle_color_definition(ConversionContext& context);
int handle_tabulated_cylinder(ConversionContext& context);
int handle_line_font_definition(ConversionContext& context);

// ---- Spline evaluation (model3d/splines.cpp)

// Orders above this are not evaluated: their entities draw nothing.
constexpr int kMaxSplineOrder = 30;
// At most this many samples of one rational B-spline curve.
constexpr int kMaxSplineSamples = 10000;
// The basis function of the given order starting at knot i; knots must hold i + order + 1
// values. Evaluated bottom-up, as many operations as the order squared.
double bspline_basis(double t, const double* knots, int order, int i);
// The curve at t into out (x, y, z); false, with out 0, when the weighted basis sums to 0.
bool rational_bspline_point(double out[3], double t, int order, std::int64_t k, const double* knots,
                            const double* weights, const double* control);
// One coordinate of a bicubic patch: coefficient 4j + i multiplies s^i t^j.
double bicubic_patch_value(double u, double v, const double coefficients[16], double u_start,
                           double v_start);

// ---- Notes (model3d/notes.cpp)

// Writes a gr_font of the height with the face of the note font code.
void note_font_name(std::int32_t font_code, double height);
const char* note_face_name(std::int32_t font_code);
// A counted text keeps at most this many bytes.
constexpr std::int32_t kMaxNoteText = 65536;

constexpr double POINT_MARK_HALF_SIZE = 0.0625;

// ---- Conic arcs in views (model3d/conic_arc.cpp); the conic helpers and the model
// tolerance are the graphics reader's (graphics/conic.h).

// The arc of A x² + B xy + C y² + D x + E y + F = 0 in the plane z = zt from start to end
// (counter-clockwise on an ellipse, a full turn when they are equal), in every view: one
// gr_conic_arc where the view keeps the conic's own axes perpendicular, moves and lines
// otherwise. Changes none of its arguments; the pen and brush are the caller's.
void draw_conic_arc_3d(const double coefficients[6], double zt, const double start[2],
                       const double end[2], const ConversionContext& context);
// For each view, in the order project_point returns them, the matrix that maps a point
// (x, y, 0, 1) of the plane z = zt to the drawing.
std::vector<Matrix4> conic_view_transforms(const ConversionContext& context, double zt);
// 1 when the view maps the plane's x and y axes to perpendicular directions of the drawing,
// neither shorter than the model tolerance; else 0.
int conic_usable(const Matrix4& m);
