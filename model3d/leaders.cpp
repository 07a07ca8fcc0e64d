// Leaders with their arrowheads, and the angular dimensions whose leaders run on arcs.
#include <cmath>
#include <vector>

#include "graphics/geometry.h"
#include "model3d/model3d.h"

namespace {

// Turns a leader entity into an arrowhead and a line, in one pass per view. The arrowhead outline
// comes from a form table in its own frame and is placed by a rotation and shift put in front of
// the entity transform. An angular dimension first stores its arc in the shared converter state
// and then converts its nested entities, so leaders met there bend along that arc. The arc's turn
// flag also lives in that state: the arrowhead must read it before the segments are appended,
// because each segment flips it.
constexpr double kTurn = 6.28318530718;
constexpr double kHalfTurn = 3.14159265359;
// More segments than any leader text of a sane size holds; beyond it the count is cut.
constexpr double kMaxLeaderSegments = 1e9;

// A point in the arrow frame: the origin is the leader's head and +x is the way the arrow points,
// so a body of length d1 reaches back to x = -d1.
struct ShapePoint {
    double x;
    double y;
};

// Where the leader line begins: at the head itself, or one arrow length d1 behind it so that the
// line does not run through the arrowhead.
enum class Start { head, base };

struct Arrowhead {
    int pattern;  // 0: no brush
    bool polygon; // else polyline
    Start start;
};

// Must agree with arrowhead_shapes on the form numbers; a form without its own case gets no brush,
// has no outline there, and leaves a plain line from the head.
Arrowhead arrowhead_of(std::int32_t form) {
    switch (form) {
    case 1:
        return {0, false, Start::head};
    case 2:
        return {kHollowBrush, true, Start::head};
    case 3:
        return {1, true, Start::head};
    case 5:
        return {kHollowBrush, false, Start::base};
    case 6:
        return {1, true, Start::head};
    case 7:
        return {0, false, Start::base};
    case 8:
        return {1, true, Start::head};
    case 9:
        return {0, false, Start::head};
    case 10:
        return {0, false, Start::head};
    case 11:
        return {kHollowBrush, true, Start::base};
    default:
        return {0, false, Start::head};
    }
}

// The point lists of the arrowhead of the form, in the arrow frame.
std::vector<std::vector<ShapePoint>> arrowhead_shapes(std::int32_t form, double d1, double d2) {
    const double h = d2 / 2;
    const double r = d1 / 2;
    switch (form) {
    case 1:
        return {{{-d1, h}, {0, 0}, {-d1, -h}}};
    case 2:
    case 3:
    case 11:
        return {{{-d1, h}, {0, 0}, {-d1, -h}, {-d1, h}}};
    case 5:
    case 6: {
        // A circle of diameter d1 centred at (-r, 0), so that it touches the head at angle 0; d2
        // plays no part. The steps of 0.1 radian stop at 6.2, and the origin is repeated to close
        // the outline exactly.
        std::vector<ShapePoint> circle = {{0, 0}};
        for (double t = 0.1; t < kTurn; t += 0.1) {
            circle.push_back({-r + r * snapped_cos(t), r * snapped_sin(t)});
        }
        circle.push_back({0, 0});
        return {circle};
    }
    case 7:
    case 8:
        return {{{0, h}, {-d1, h}, {-d1, -h}, {0, -h}, {0, h}}};
    case 9:
        return {{{d1 / 2, h}, {-d1 / 2, -h}}};
    case 10: {
        // Two quarter arcs that meet at the head in an S. This one has its centre at (r, 0) and
        // runs from (r, r), at a quarter turn, to the origin at a half turn; the second mirrors it
        // through the origin.
        std::vector<ShapePoint> first = {{r, r}};
        for (double t = 1.67; t < kHalfTurn; t += 0.1) {
            first.push_back({r + r * snapped_cos(t), r * snapped_sin(t)});
        }
        first.push_back({0, 0});
        std::vector<ShapePoint> second = {{-r, -r}};
        for (double t = 4.8; t < kTurn; t += 0.1) {
            second.push_back({-r + r * snapped_cos(t), r * snapped_sin(t)});
        }
        second.push_back({0, 0});
        return {first, second};
    }
    default:
        return {};
    }
}

Vector4 on_arc(const AngularLeaderArc& arc, double t, double zt) {
    return {arc.vertex_x + arc.radius * snapped_cos(t), arc.vertex_y + arc.radius * snapped_sin(t),
            zt, 1.0};
}

double angle_about(const AngularLeaderArc& arc, const RealPoint& p) {
    double a = vector_angle(p.y - arc.vertex_y, p.x - arc.vertex_x);
    normalize_angle(a);
    return a;
}

// The arc points of one segment, turning as the arc's flag says, and the flag flipped.
void append_arc_segment(PointList& list, AngularLeaderArc& arc, const RealPoint& from,
                        const RealPoint& to, double zt, const ConversionContext& context) {
    const double a0 = angle_about(arc, from);
    double a1 = angle_about(arc, to);
    if (arc.turn_flag == 0) {
        // The end angle must lie ahead in the turning direction, so an arc that crosses angle 0
        // gains a turn: from 6.0 to 0.2 becomes 6.0 to 6.483. Equal angles stay equal and give
        // just the end point.
        if (a1 < a0) {
            a1 += kTurn;
        }
        // Samples fall on multiples of 0.1 radian. From 0.23 to 0.55 the loop gives 0.4 and 0.5,
        // and the end angle is appended after it. The start point is not added here; the caller
        // has already put it in the list.
        for (double t = std::ceil(10 * a0) / 10 + 0.1; t < a1; t += 0.1) {
            append_point_list(list, on_arc(arc, t, zt), context);
        }
        arc.turn_flag = 1;
    } else {
        if (a0 < a1) {
            a1 -= kTurn;
        }
        // The clockwise mirror of the loop above: from 0.55 to 0.23 it gives 0.4 and 0.3.
        for (double t = std::floor(10 * a0) / 10 - 0.1; t > a1; t -= 0.1) {
            append_point_list(list, on_arc(arc, t, zt), context);
        }
        arc.turn_flag = 0;
    }
    // The end is placed by its angle at the arc's radius, so the distance of the given point from
    // the vertex has no effect.
    append_point_list(list, on_arc(arc, a1, zt), context);
}

} // namespace

int handle_angular_dimension(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 8, context);
    // A nested dimension gives its outer one its arc back when it ends.
    const bool had_arc = state.has_leader_arc;
    const AngularLeaderArc outer = state.leader_arc;
    // Copied out of the shared parameter buffer before the nested entities are converted, since
    // their handlers may write to it. The flag starts at 0, so the first segment turns
    // counter-clockwise.
    state.leader_arc = AngularLeaderArc{p[3], p[4], p[5], 0};
    state.has_leader_arc = true;
    // The destructor puts the outer arc back on leaving the handler, after the nested list is
    // done, even if an exception ends it.
    struct Restore {
        Model3dState& state;
        bool had_arc;
        AngularLeaderArc outer;
        ~Restore() {
            state.has_leader_arc = had_arc;
            state.leader_arc = outer;
        }
    } restore{state, had_arc, outer};
    convert_entity_list(context);
    return 0;
}

int handle_leader(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    const EntityHeader header = state.current_header;
    EntityFields fields(context);
    const double count = fields.real_or_zero();
    const double d1 = fields.real_or_zero();
    const double d2 = fields.real_or_zero();
    const double zt = fields.real_or_zero();
    set_entity_pen(header, context);
    const double segments = std::trunc(count);
    // Written as a negated comparison so that a NaN count also ends here. A count of 2.9 means 2
    // segments.
    if (!(segments >= 1.0)) {
        fields.finish();
        return 0;
    }
    // Limited while still a double, because converting a value outside the integer's range is
    // undefined.
    const std::int64_t n = static_cast<std::int64_t>(std::fmin(segments, kMaxLeaderSegments));
    // The head and the segment ends the text holds; a point it does not hold is not drawn.
    std::vector<RealPoint> points;
    for (std::int64_t i = 0; i <= n && !fields.ended(); ++i) {
        // Fields left empty keep these zeros, so a point whose y is absent lies at y = 0.
        RealPoint q = {0.0, 0.0};
        fields.real(q.x);
        fields.real(q.y);
        points.push_back(q);
    }
    fields.finish();
    if (points.size() < 2) {
        return 0;
    }
    const double tolerance = model_tolerance();
    snap_close_coordinates(points.data(), static_cast<int>(points.size()), tolerance);
    const RealPoint head = points[0];
    // An arc of no radius has no direction along it: its leaders are straight.
    const bool on_arc_leader =
        state.has_leader_arc && std::fabs(state.leader_arc.radius) > tolerance;
    double alpha;
    RealPoint arc_point = head;
    if (!on_arc_leader) {
        alpha = vector_angle(head.y - points[1].y, head.x - points[1].x);
    } else {
        const AngularLeaderArc& arc = state.leader_arc;
        const double theta_h = vector_angle(head.y - arc.vertex_y, head.x - arc.vertex_x);
        // The angle whose arc is one arrow length long: d1 = 1 on radius 10 gives 0.1 radian. It
        // is taken in the direction the first segment will turn, so arc_point lies on the leader's
        // path.
        const double delta = std::fabs(d1 / arc.radius);
        const double theta = arc.turn_flag == 0 ? theta_h + delta : theta_h - delta;
        arc_point = {arc.vertex_x + arc.radius * snapped_cos(theta),
                     arc.vertex_y + arc.radius * snapped_sin(theta)};
        alpha = vector_angle(head.y - arc_point.y, head.x - arc_point.x);
    }
    ConversionContext arrow;
    copy_context(arrow, context);
    const double c = snapped_cos(alpha);
    const double s = snapped_sin(alpha);
    // Rotates by alpha about the origin and then moves the origin to the head; z is unchanged. It
    // stands on the right of the product so that it acts before the entity transform. For a head
    // at (5, 5) with alpha 0, (-1, 0.5) becomes (4, 5.5).
    const Matrix4 turn = {c, -s, 0, head.x, s, c, 0, head.y, 0, 0, 1, 0, 0, 0, 0, 1};
    multiply_matrix(arrow.entity_transform, context.entity_transform, turn);

    const Arrowhead shape = arrowhead_of(header.entity_form);
    if (shape.pattern != 0) {
        set_entity_fill(header, shape.pattern);
    }
    for (const std::vector<ShapePoint>& outline : arrowhead_shapes(header.entity_form, d1, d2)) {
        PointList list;
        for (const ShapePoint& q : outline) {
            append_point_list(list, {q.x, q.y, zt, 1.0}, arrow);
        }
        const std::size_t views = list.front().size();
        const auto size = static_cast<std::int32_t>(list.size());
        for (std::size_t v = 0; v < views; ++v) {
            shape.polygon ? begin_polygon_record(size) : begin_polyline_record(size);
            for (const PointNodes& nodes : list) {
                add_poly_point(nodes[v].x, nodes[v].y);
            }
            end_poly_record();
        }
    }

    PointList line;
    // The base of a straight leader is given in the arrow frame, so it needs the arrow context;
    // the other starts are model points and take the caller's.
    if (shape.start == Start::base && !on_arc_leader) {
        new_point_list(line, {-d1, 0.0, zt, 1.0}, arrow);
    } else if (shape.start == Start::base) {
        new_point_list(line, {arc_point.x, arc_point.y, zt, 1.0}, context);
        // The first arc segment must also start from the base, or it would run back over the
        // arrowhead.
        points[0] = arc_point;
    } else {
        new_point_list(line, {head.x, head.y, zt, 1.0}, context);
    }
    if (!on_arc_leader) {
        for (std::size_t i = 1; i < points.size(); ++i) {
            append_point_list(line, {points[i].x, points[i].y, zt, 1.0}, context);
        }
    } else {
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            // Passes the shared arc by reference: the flipped flag carries over to the next
            // segment and to the next leader of the same dimension.
            append_arc_segment(line, state.leader_arc, points[j], points[j + 1], zt, context);
        }
    }
    draw_point_lists(line, 0);
    return 0;
}
