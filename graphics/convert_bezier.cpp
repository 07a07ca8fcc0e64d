// Bezier records taken apart for clients that do not draw them: a chain into single
// curves, a curve into a polyline of 21 points.
#include <algorithm>
#include <cstdint>
#include <new>

#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "runtime/runtime.h"

namespace {

using convert_support::describe_record;
using convert_support::point_size;
using convert_support::real_point;
using convert_support::RealOutputScope;

// t, t squared and t cubed for t = k / 20, the squares and cubes rounded to three
// decimals as the curves have always been drawn with.
struct BezierParameter {
    double t;
    double t2;
    double t3;
};
constexpr BezierParameter kBezierParameters[21] = {
    {0, 0, 0},          {0.05, 0.003, 0},     {0.1, 0.01, 0.001}, {0.15, 0.023, 0.003},
    {0.2, 0.04, 0.008}, {0.25, 0.063, 0.016}, {0.3, 0.09, 0.027}, {0.35, 0.123, 0.043},
    {0.4, 0.16, 0.064}, {0.45, 0.203, 0.091}, {0.5, 0.25, 0.125}, {0.55, 0.302, 0.166},
    {0.6, 0.36, 0.216}, {0.65, 0.423, 0.275}, {0.7, 0.49, 0.343}, {0.75, 0.563, 0.422},
    {0.8, 0.64, 0.512}, {0.85, 0.723, 0.614}, {0.9, 0.81, 0.729}, {0.95, 0.903, 0.857},
    {1, 1, 1},
};

void flatten_axis(const double p[4], double out[21]) {
    const double a = p[3] - 3 * p[2] + 3 * p[1] - p[0];
    const double b = 3 * p[2] - 6 * p[1] + 3 * p[0];
    const double c = 3 * p[1] - 3 * p[0];
    const double d = p[0];
    out[0] = p[0];
    for (int k = 1; k < 20; ++k) {
        const BezierParameter& row = kBezierParameters[k];
        out[k] = a * row.t3 + b * row.t2 + c * row.t + d;
    }
    out[20] = p[3];
}

void write_bezier(const GraphicsPoint* p0, const GraphicsPoint* p1, const GraphicsPoint* p2,
                  const GraphicsPoint* p3) {
    write_record_header(gr_bezier, static_cast<std::uint32_t>(4 * point_size()));
    for (const GraphicsPoint* p : {p0, p1, p2, p3}) {
        GraphicsPoint copy = *p;
        write_record_point(copy);
    }
}

void write_empty_record(int code) {
    write_record_header(code, 0);
}

// The chain without a buffer for its points: no closed-path enclosure then.
void convert_chain_streaming(int count) {
    GraphicsPoint current;
    if (read_record_point(current) != 0) {
        return;
    }
    int taken = 1;
    while (taken < count) {
        GraphicsPoint next[3];
        GraphicsPoint previous = current;
        int got = 0;
        for (GraphicsPoint& p : next) {
            if (taken < count && read_record_point(p) == 0) {
                previous = p;
                ++taken;
                ++got;
            } else {
                // The last curve repeats its last point; the body holds no more.
                p = previous;
                taken = count;
            }
        }
        if (got == 0) {
            break;
        }
        write_bezier(&current, &next[0], &next[1], &next[2]);
        current = next[2];
    }
}

} // namespace

int flatten_bezier(const double x[4], const double y[4], double out_x[21], double out_y[21]) {
    flatten_axis(x, out_x);
    flatten_axis(y, out_y);
    return 21;
}

int convert_bezier(int code, std::int64_t length) {
    RealOutputScope real_output;
    describe_record(code, length, 4);
    double x[4];
    double y[4];
    int read = 0;
    for (int i = 0; i < 4; ++i) {
        GraphicsPoint p;
        if (read_record_point(p) == 0) {
            x[i] = p.real_x;
            y[i] = p.real_y;
            ++read;
        } else if (read > 0) {
            // A point the record does not hold repeats the one before it.
            x[i] = x[i - 1];
            y[i] = y[i - 1];
        }
    }
    skip_record_rest();
    if (read > 0) {
        double fx[21];
        double fy[21];
        const int n = flatten_bezier(x, y, fx, fy);
        write_record_header(gr_polyline, static_cast<std::uint32_t>(n * point_size() + 2));
        write_record_u16(n);
        for (int k = 0; k < n; ++k) {
            GraphicsPoint p = real_point(fx[k], fy[k]);
            write_record_point(p);
        }
    }
    commit_reread_records();
    reader_state().consumed = 0;
    return 0;
}

int convert_bezier_chain(int code, std::int64_t length) {
    RealOutputScope real_output;
    describe_record(code, length, 0);
    const int count = static_cast<int>(read_body_u16());
    reader_state().points_in_record = count;
    // A count beyond the points the body holds would only add curves that repeat the
    // last point, so the chain ends with its last point.
    const std::int64_t held = body_bytes_left() / point_size();
    const int capacity = static_cast<int>(std::min<std::int64_t>(count, held));
    if (capacity > 0) {
        auto* points =
            static_cast<GraphicsPoint*>(mem_alloc(sizeof(GraphicsPoint) * std::size_t(capacity)));
        if (points == nullptr) {
            convert_chain_streaming(capacity);
        } else {
            for (int i = 0; i < capacity; ++i) {
                ::new (&points[i]) GraphicsPoint{};
            }
            int n = 0;
            while (n < capacity && read_record_point(points[n]) == 0) {
                ++n;
            }
            if (n > 0) {
                const GraphicsPoint& first = points[0];
                const GraphicsPoint& last = points[n - 1];
                const bool closed = first.real_x == last.real_x && first.real_y == last.real_y;
                if (closed) {
                    write_empty_record(gr_begin_closed_path);
                }
                // Positions beyond the last point take the last point.
                auto at = [&](int k) { return &points[k < n ? k : n - 1]; };
                for (int i = 0; i < n - 1; i += 3) {
                    write_bezier(at(i), at(i + 1), at(i + 2), at(i + 3));
                }
                if (closed) {
                    write_empty_record(gr_end_closed_path);
                }
            }
            mem_free(points);
        }
    }
    skip_record_rest();
    commit_reread_records();
    reader_state().consumed = 0;
    return 0;
}
