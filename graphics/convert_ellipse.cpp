// Ellipse, elliptic arc and pie converters: axis-parallel ellipse records become cubic
// Bezier chains. The construction runs on integers: whole file units in an integer_16
// picture, fixed-point fractions of them in a real_64 one.
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "runtime/saturate.h"

namespace {

using i64 = std::int64_t;

// Integer geometry runs in 64 bits: in a real_64 picture the integer halves of points can
// reach the 32-bit limits, and sums and products of them must not overflow.
struct IntPoint {
    i64 x = 0;
    i64 y = 0;
};

IntPoint add_points(IntPoint a, IntPoint b) {
    return {a.x + b.x, a.y + b.y};
}

IntPoint sub_points(IntPoint a, IntPoint b) {
    return {a.x - b.x, a.y - b.y};
}

IntPoint int_point_of(const GraphicsPoint& p) {
    return {p.int_x, p.int_y};
}

// Truncation toward zero of a value the callers keep within a few ellipse radii.
i64 trunc_real(double v) {
    return static_cast<i64>(v);
}

// The ellipse's centre and half-axes from its box; halving is a shift (rounding down).
struct EllipseFrame {
    IntPoint centre;
    i64 rx = 0;
    i64 ry = 0;
};

EllipseFrame frame_from_corners(IntPoint c0, IntPoint c1) {
    EllipseFrame f;
    f.centre = {(c0.x + c1.x) >> 1, (c0.y + c1.y) >> 1};
    f.rx = (c1.x - c0.x) >> 1;
    f.ry = (c1.y - c0.y) >> 1;
    return f;
}

// A control point lies 1039/2320 of the half-axis in from the corner of the ellipse's box.
constexpr i64 kQuarterNumerator = 1039;
constexpr i64 kQuarterDenominator = 2320;
constexpr int kRingSize = 12;

// The twelve ring points in ring order; the axis points are 0, 3, 6 and 9.
std::array<IntPoint, kRingSize> ellipse_ring(const EllipseFrame& f) {
    const i64 cx = f.centre.x;
    const i64 cy = f.centre.y;
    const i64 rx = f.rx;
    const i64 ry = f.ry;
    const i64 kx = rx * kQuarterNumerator / kQuarterDenominator;
    const i64 ky = ry * kQuarterNumerator / kQuarterDenominator;
    return {{{cx, cy - ry},
             {cx + rx - kx, cy - ry},
             {cx + rx, cy - ry + ky},
             {cx + rx, cy},
             {cx + rx, cy + ry - ky},
             {cx + rx - kx, cy + ry},
             {cx, cy + ry},
             {cx - rx + kx, cy + ry},
             {cx - rx, cy + ry - ky},
             {cx - rx, cy},
             {cx - rx, cy - ry + ky},
             {cx - rx + kx, cy - ry}}};
}

// One point of the working ring. The nodes live in a fixed pool and link by index: the
// ring never holds more than 16 nodes, so it needs no heap and cannot run out of memory.
struct CurveNode {
    IntPoint point;
    int kind = 0; // 0-3 axis points, 4-11 ring controls, 12 end, 13 start, 14-15 their controls
    int tag = 0;  // kTagOnCurve, kTagControl or kTagInserted
    int next = -1;
    int prev = -1;
};

constexpr int kMaxCurveNodes = 16;
constexpr int kTagOnCurve = 0;
constexpr int kTagControl = 1;
constexpr int kTagInserted = 2;
constexpr int kKindEnd = 12;
constexpr int kKindStart = 13;
constexpr int kKindEndControl = 14;
constexpr int kKindStartControl = 15;

struct CurveNodePool {
    std::array<CurveNode, kMaxCurveNodes> nodes{};
    int count = 0;

    CurveNode& at(int index) { return nodes[static_cast<std::size_t>(index)]; }
};

int new_curve_node(CurveNodePool& pool, IntPoint point, int kind, int tag) {
    pool.at(pool.count) = CurveNode{point, kind, tag, -1, -1};
    return pool.count++;
}

int append_curve_node(CurveNodePool& pool, int after, IntPoint point, int kind, int tag) {
    const int index = new_curve_node(pool, point, kind, tag);
    const int following = pool.at(after).next;
    pool.at(index).prev = after;
    pool.at(index).next = following;
    if (following >= 0) {
        pool.at(following).prev = index;
    }
    pool.at(after).next = index;
    return index;
}

// The first node of the tag after (forward) or before the start node.
int find_curve_node_by_tag(CurveNodePool& pool, int start, int tag, bool forward) {
    int index = start;
    for (int steps = 0; steps < pool.count; ++steps) {
        index = forward ? pool.at(index).next : pool.at(index).prev;
        if (pool.at(index).tag == tag) {
            return index;
        }
    }
    return start;
}

// The ring of the ellipse closed into a circle.
void build_ellipse_ring(CurveNodePool& pool, const EllipseFrame& f) {
    const std::array<IntPoint, kRingSize> ring = ellipse_ring(f);
    for (int i = 0; i < kRingSize; ++i) {
        const bool axis = i % 3 == 0;
        const int kind = axis ? i / 3 : 4 + i - 1 - i / 3;
        new_curve_node(pool, ring[static_cast<std::size_t>(i)], kind,
                       axis ? kTagOnCurve : kTagControl);
    }
    for (int i = 0; i < kRingSize; ++i) {
        pool.at(i).next = (i + 1) % kRingSize;
        pool.at(i).prev = (i + kRingSize - 1) % kRingSize;
    }
}

// Where a projected point lies: on an axis point (0 to 3) or inside a quadrant (0 to 3,
// named by the signs (+,+), (-,+), (-,-), (+,-) of its offset from the centre).
struct RingPlace {
    bool on_axis = false;
    int index = 0;
};

RingPlace place_on_ring(IntPoint offset) {
    if (offset.x == 0) {
        return {true, offset.y > 0 ? 2 : 0};
    }
    if (offset.y == 0) {
        return {true, offset.x > 0 ? 1 : 3};
    }
    if (offset.x > 0) {
        return {false, offset.y > 0 ? 0 : 3};
    }
    return {false, offset.y > 0 ? 1 : 2};
}

// Ring index of the first control of a quadrant (its start axis point is one before).
int first_control_of_quadrant(int quadrant) {
    return 3 * ((quadrant + 1) % 4) + 1;
}

IntPoint mirror_quadrant(IntPoint offset, int quadrant) {
    if (quadrant == 1 || quadrant == 2) {
        offset.x = -offset.x;
    }
    if (quadrant == 2 || quadrant == 3) {
        offset.y = -offset.y;
    }
    return offset;
}

// Radial projection onto the ellipse, as an offset from the centre; false for the centre
// itself, which has no direction.
bool project_onto_ellipse(const EllipseFrame& f, IntPoint p, IntPoint& offset) {
    const double dx = static_cast<double>(p.x - f.centre.x);
    const double dy = static_cast<double>(p.y - f.centre.y);
    if (dx == 0 && dy == 0) {
        return false;
    }
    const double ux = dx / static_cast<double>(f.rx);
    const double uy = dy / static_cast<double>(f.ry);
    const double n = std::sqrt(ux * ux + uy * uy);
    offset = {trunc_real(dx / n), trunc_real(dy / n)};
    return true;
}

// The arc A -> P -> E, symmetric about P, as two cubic segments, each the quadratic with the
// tangents' crossing as its corner raised to degree three (P is where the tangents at A and
// E meet the axis through P; r is the half-axis along which A and E lie apart).
std::array<IntPoint, 7> circle_arc_nodes(IntPoint a, IntPoint p, IntPoint e, i64 r) {
    const double ax = static_cast<double>(a.x);
    const double ay = static_cast<double>(a.y);
    const double px = static_cast<double>(p.x);
    const double py = static_cast<double>(p.y);
    const double ex = static_cast<double>(e.x);
    const double ey = static_cast<double>(e.y);
    const double radius = static_cast<double>(r);
    const double dx = ex - ax;
    const double dy = ey - ay;
    // A and E lie strictly apart and inside the ellipse's half-axis r (the caller places
    // them inside a quadrant), so length, h and the radius are positive and h <= r; the
    // clamp only absorbs rounding at that limit.
    const double length = std::sqrt(dx * dx + dy * dy);
    const double h = length / 2;
    const double q = 1 - h * h / (radius * radius);
    const double s = std::sqrt(q < 0 ? 0 : q);
    const double k = h - (1 - s) * radius * radius * s / h;
    const double ux = dx / length;
    const double uy = dy / length;
    const double t1x = px - k * ux;
    const double t1y = py - k * uy;
    const double t2x = px + k * ux;
    const double t2y = py + k * uy;
    return {{a,
             {trunc_real(ax + 2.0 / 3.0 * (t1x - ax)), trunc_real(ay + 2.0 / 3.0 * (t1y - ay))},
             {trunc_real(px - 2 * k / 3 * ux), trunc_real(py - 2 * k / 3 * uy)},
             p,
             {trunc_real(px + 2 * k / 3 * ux), trunc_real(py + 2 * k / 3 * uy)},
             {trunc_real(ex + 2.0 / 3.0 * (t2x - ex)), trunc_real(ey + 2.0 / 3.0 * (t2y - ey))},
             e}};
}

// One segment a -> b of the ellipse, both offsets from the centre in the first quadrant:
// its controls lie two thirds of the way towards the crossing T of the tangents at a and b.
// False when the tangents give no usable crossing: truncated points near an axis can share
// their x (parallel tangents) or sit at x = rx (a vertical one).
bool ellipse_arc_nodes(IntPoint a, IntPoint b, i64 rx, i64 ry, std::array<IntPoint, 4>& nodes) {
    const double rxr = static_cast<double>(rx);
    const double ryr = static_cast<double>(ry);
    const auto slope = [rxr, ryr](double x, double& m) {
        const double q = 1 - x * x / (rxr * rxr);
        const double denominator = rxr * rxr * std::sqrt(q < 0 ? 0 : q);
        if (denominator == 0) {
            return false;
        }
        m = -(ryr * x) / denominator;
        return true;
    };
    const double ax = static_cast<double>(a.x);
    const double ay = static_cast<double>(a.y);
    const double bx = static_cast<double>(b.x);
    const double by = static_cast<double>(b.y);
    double ma = 0;
    double mb = 0;
    if (!slope(ax, ma) || !slope(bx, mb) || ma == mb) {
        return false;
    }
    const double ca = ay - ax * ma;
    const double cb = by - bx * mb;
    const double tx = (cb - ca) / (ma - mb);
    const double ty = tx * ma + ca;
    // Tangents of two points of one quadrant cross inside the quadrant's box; nearly
    // parallel ones give a far crossing that would throw the controls away.
    if (!(tx >= -rxr && tx <= 2 * rxr && ty >= -ryr && ty <= 2 * ryr)) {
        return false;
    }
    nodes = {{a,
              {trunc_real(ax + 2.0 / 3.0 * (tx - ax)), trunc_real(ay + 2.0 / 3.0 * (ty - ay))},
              {trunc_real(bx + 2.0 / 3.0 * (tx - bx)), trunc_real(by + 2.0 / 3.0 * (ty - by))},
              b}};
    return true;
}

// The points of one chain: at most 16 for an arc (a whole ellipse split inside a
// quadrant) and 6 more for a pie.
constexpr int kMaxChainPoints = 22;

struct ChainPoints {
    std::array<IntPoint, kMaxChainPoints> points{};
    int count = 0;

    void add(IntPoint p) { points[static_cast<std::size_t>(count++)] = p; }
};

// The arc from the end point a_point to the start point b_point in ring order, closed
// through the centre for a pie. Empty when the record names no arc: a zero half-axis, or
// an end point at the centre. Equal end points (after the projection) give the whole
// ellipse, from that point round to it.
ChainPoints elliptic_arc_points(bool pie, IntPoint corner0, IntPoint corner1, IntPoint a_point,
                                IntPoint b_point) {
    ChainPoints collected;
    // Corners in either order (negative radii) name the same ellipse.
    if (corner0.x > corner1.x) {
        std::swap(corner0.x, corner1.x);
    }
    if (corner0.y > corner1.y) {
        std::swap(corner0.y, corner1.y);
    }
    const EllipseFrame f = frame_from_corners(corner0, corner1);
    IntPoint a_offset;
    IntPoint b_offset;
    if (f.rx <= 0 || f.ry <= 0 || !project_onto_ellipse(f, a_point, a_offset) ||
        !project_onto_ellipse(f, b_point, b_offset)) {
        return collected;
    }
    const IntPoint a = add_points(f.centre, a_offset);
    const IntPoint b = add_points(f.centre, b_offset);
    const RingPlace a_place = place_on_ring(a_offset);
    const RingPlace b_place = place_on_ring(b_offset);
    const bool whole = a.x == b.x && a.y == b.y;
    // Two points inside one quadrant always give the single segment between them.
    const bool one_segment =
        !whole && !a_place.on_axis && !b_place.on_axis && a_place.index == b_place.index;

    CurveNodePool pool;
    build_ellipse_ring(pool, f);
    int a_node = 3 * a_place.index;
    int a_control = -1;
    if (!a_place.on_axis) {
        a_node = append_curve_node(pool, first_control_of_quadrant(a_place.index), a, kKindEnd,
                                   kTagInserted);
        a_control = append_curve_node(pool, a_node, {}, kKindEndControl, kTagControl);
    }
    int b_node = 3 * b_place.index;
    int b_control = -1;
    if (!b_place.on_axis) {
        // For the whole ellipse inside a quadrant B goes in front of A, so that the ring
        // from A round to B covers every quadrant.
        const int after = one_segment ? a_control : first_control_of_quadrant(b_place.index);
        b_control = append_curve_node(pool, after, {}, kKindStartControl, kTagControl);
        b_node = append_curve_node(pool, b_control, b, kKindStart, kTagInserted);
    }

    if (one_segment) {
        const int q = a_place.index;
        std::array<IntPoint, 4> nodes;
        if (ellipse_arc_nodes(mirror_quadrant(a_offset, q), mirror_quadrant(b_offset, q), f.rx,
                              f.ry, nodes)) {
            pool.at(a_control).point = add_points(f.centre, mirror_quadrant(nodes[1], q));
            pool.at(b_control).point = add_points(f.centre, mirror_quadrant(nodes[2], q));
        } else {
            // The two points lie within a unit of each other across: the chord.
            const IntPoint d = sub_points(b, a);
            pool.at(a_control).point = {a.x + d.x / 3, a.y + d.y / 3};
            pool.at(b_control).point = {a.x + 2 * d.x / 3, a.y + 2 * d.y / 3};
        }
    } else {
        if (!a_place.on_axis) {
            const int q = a_place.index;
            const int p_node = find_curve_node_by_tag(pool, a_node, kTagOnCurve, true);
            const IntPoint p = pool.at(p_node).point;
            const bool across_x = q == 0 || q == 2; // P is axis point 2 or 0
            const IntPoint e =
                across_x ? IntPoint{2 * p.x - a.x, a.y} : IntPoint{a.x, 2 * p.y - a.y};
            const std::array<IntPoint, 7> nodes = circle_arc_nodes(a, p, e, across_x ? f.rx : f.ry);
            pool.at(a_control).point = nodes[1];
            pool.at(pool.at(p_node).prev).point = nodes[2];
        }
        if (!b_place.on_axis) {
            const int q = b_place.index;
            const int p_node = find_curve_node_by_tag(pool, b_node, kTagOnCurve, false);
            const IntPoint p = pool.at(p_node).point;
            const bool across_y = q == 0 || q == 2; // P is axis point 1 or 3
            const IntPoint e =
                across_y ? IntPoint{b.x, 2 * p.y - b.y} : IntPoint{2 * p.x - b.x, b.y};
            const std::array<IntPoint, 7> nodes = circle_arc_nodes(e, p, b, across_y ? f.ry : f.rx);
            pool.at(pool.at(p_node).next).point = nodes[4];
            pool.at(b_control).point = nodes[5];
        }
    }

    int index = a_node;
    collected.add(pool.at(index).point);
    do {
        index = pool.at(index).next;
        collected.add(pool.at(index).point);
    } while (index != b_node);
    if (pie) {
        collected.add(b);
        collected.add(f.centre);
        collected.add(f.centre);
        collected.add(f.centre);
        collected.add(a);
        collected.add(a);
    }
    return collected;
}

using convert_support::RealOutputScope;

// A real_64 picture's points enter the construction as fixed-point values in steps of
// 1/2^16 file unit, so that small radii keep their shape; points beyond the 32-bit
// limits (whose halves the integer fields cannot hold anyway) stay in whole units, where
// the 64-bit construction still has room for its products.
constexpr double kFixedPointScale = 65536.0;
constexpr double kFixedPointLimit = 2147483647.0;

struct ChainScale {
    double factor = 1.0;

    IntPoint in(const GraphicsPoint& p) const {
        if (factor == 1.0) {
            return int_point_of(p);
        }
        return {std::llround(p.real_x * factor), std::llround(p.real_y * factor)};
    }
};

// The scale for the points of one record: fixed point when the picture holds reals and
// every coordinate (with the radii added, for the corners) lies within the 32-bit range.
ChainScale chain_scale(std::initializer_list<const GraphicsPoint*> points, double spread) {
    ChainScale scale;
    if (reader_state().number_format != real_64) {
        return scale;
    }
    for (const GraphicsPoint* p : points) {
        if (!(std::fabs(p->real_x) + spread <= kFixedPointLimit &&
              std::fabs(p->real_y) + spread <= kFixedPointLimit)) {
            return scale;
        }
    }
    scale.factor = kFixedPointScale;
    return scale;
}

// The point goes out from its real fields: whole file units beyond the 32-bit limits
// (the box of a large ellipse in a real_64 picture) keep their value there, fixed-point
// values their fraction, and the integer_16 writer truncates them to the same integers
// as ever.
void write_chain_point(IntPoint p, const ChainScale& scale) {
    GraphicsPoint point;
    point.real_x = static_cast<double>(p.x) / scale.factor;
    point.real_y = static_cast<double>(p.y) / scale.factor;
    point.int_x = scale.factor == 1.0 ? saturate_i32(p.x) : trunc_to_i32(point.real_x);
    point.int_y = scale.factor == 1.0 ? saturate_i32(p.y) : trunc_to_i32(point.real_y);
    write_record_point(point);
}

// One gr_bezier_chain of the points, as given (forward) or reversed.
void write_bezier_chain(const ChainPoints& chain, bool forward, const ChainScale& scale) {
    RealOutputScope reals(1);
    const auto length =
        static_cast<std::uint32_t>(point_size_of(reader_state().number_format) * chain.count + 2);
    write_record_header(gr_bezier_chain, length);
    write_record_u16(chain.count);
    for (int i = 0; i < chain.count; ++i) {
        write_chain_point(chain.points[static_cast<std::size_t>(forward ? i : chain.count - 1 - i)],
                          scale);
    }
}

void emit_closed_ellipse(IntPoint corner0, IntPoint corner1, const ChainScale& scale) {
    const std::array<IntPoint, kRingSize> ring = ellipse_ring(frame_from_corners(corner0, corner1));
    ChainPoints chain;
    for (const IntPoint& p : ring) {
        chain.add(p);
    }
    chain.add(ring[0]);
    write_bezier_chain(chain, true, scale);
}

// Describes the record to the point reader and reads its points unrotated in file units;
// the rest of the body is skipped. False when the body is too short for them.
template <std::size_t N>
bool read_converter_points(int code, std::int64_t length, std::array<GraphicsPoint, N>& points) {
    ReaderState& state = reader_state();
    state.record_code = code;
    state.record_length = length;
    state.points_in_record = static_cast<int>(N);
    state.points_read = 0;
    bool complete = true;
    for (GraphicsPoint& p : points) {
        complete = complete && read_record_point(p) == 0;
    }
    skip_record_rest();
    return complete;
}

} // namespace

void emit_elliptic_arc_curves(int code, const GraphicsPoint& corner0, const GraphicsPoint& corner1,
                              const GraphicsPoint& end, const GraphicsPoint& start, int order) {
    const ChainScale scale = chain_scale({&corner0, &corner1, &end, &start}, 0.0);
    const ChainPoints chain =
        elliptic_arc_points(code == gr_elliptic_pie, scale.in(corner0), scale.in(corner1),
                            scale.in(end), scale.in(start));
    if (chain.count > 0) {
        write_bezier_chain(chain, order == 1, scale);
    }
}

namespace {

// The chain of an arc record given by its centre and radii (the corners centre -/+ radii
// formed here, where they cannot wrap); true when it wrote one.
bool emit_arc_of_record(int code, const GraphicsPoint& centre, const GraphicsPoint& radii,
                        const GraphicsPoint& end, const GraphicsPoint& start, int order) {
    const double spread = std::fmax(std::fabs(radii.real_x), std::fabs(radii.real_y));
    const ChainScale scale = chain_scale({&centre, &radii, &end, &start}, spread);
    const IntPoint c = scale.in(centre);
    const IntPoint r = scale.in(radii);
    const ChainPoints chain = elliptic_arc_points(code == gr_elliptic_pie, sub_points(c, r),
                                                  add_points(c, r), scale.in(end), scale.in(start));
    if (chain.count > 0) {
        write_bezier_chain(chain, order == 1, scale);
    }
    return chain.count > 0;
}

} // namespace

bool emit_elliptic_arc_about(int code, const GraphicsPoint& centre, const GraphicsPoint& radii,
                             const GraphicsPoint& end, const GraphicsPoint& start, int order) {
    return emit_arc_of_record(code, centre, radii, end, start, order);
}

int convert_ellipse(int code, std::int64_t length) {
    RealOutputScope integers(0);
    std::array<GraphicsPoint, 2> points; // centre, radii
    if (read_converter_points(code, length, points)) {
        const double spread = std::fmax(std::fabs(points[1].real_x), std::fabs(points[1].real_y));
        const ChainScale scale = chain_scale({&points[0], &points[1]}, spread);
        const IntPoint centre = scale.in(points[0]);
        const IntPoint radii = scale.in(points[1]);
        emit_closed_ellipse(sub_points(centre, radii), add_points(centre, radii), scale);
        commit_reread_records();
    }
    return 0;
}

int convert_elliptic_arc(int code, std::int64_t length) {
    RealOutputScope integers(0);
    std::array<GraphicsPoint, 4> points; // centre, radii, start, end
    if (read_converter_points(code, length, points) &&
        emit_arc_of_record(code, points[0], points[1], points[3], points[2], 0)) {
        commit_reread_records();
    }
    return 0;
}
