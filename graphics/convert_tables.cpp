// Colour and grey tables, background colours, rectangles and rounded rectangles
// rewritten into records every client draws.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/graphics_state.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"

namespace {

using convert_support::describe_record;
using convert_support::point_size;
using convert_support::real_point;
using convert_support::RealOutputScope;

// Ends each conversion in this file: the unread rest of the body is passed over, the rewritten
// records are committed, and the consumed count is zeroed. The converters come here even when they
// drew nothing.
void finish_record() {
    skip_record_rest();
    commit_reread_records();
    reader_state().consumed = 0;
}

// Entries stop where the input does, so a declared length the file does not back cannot
// make the table larger than what was read.
void write_colour_table(const std::vector<std::uint8_t>& rgb) {
    // The header length is the byte count, three per entry, so an empty table still gives a header
    // with length 0.
    write_record_header(gr_colour_table, static_cast<std::uint32_t>(rgb.size()));
    for (std::uint8_t b : rgb) {
        write_record_byte(b);
    }
}

bool body_entry_read() {
    return !record_cut_short();
}

struct RealXY {
    double x;
    double y;
};

// The body is a 16-bit count followed by the points. The points carry only their real fields, so a
// caller must hold a RealOutputScope of 1 while this runs.
void write_polygon(const std::vector<RealXY>& points) {
    write_record_header(gr_polygon, static_cast<std::uint32_t>(points.size() * point_size() + 2));
    write_record_u16(static_cast<std::int64_t>(points.size()));
    for (const RealXY& p : points) {
        GraphicsPoint g = real_point(p.x, p.y);
        write_record_point(g);
    }
}

// Closer together near both ends of an elliptic corner.
constexpr double kCornerMultipliers[21] = {
    0, 0.25, 0.5, 1, 2, 4, 6, 8, 9.25, 10.5, 12, 13.5, 14, 15, 16, 17, 18, 18.75, 19.5, 19.75, 20};

} // namespace

int convert_colour_table_16(int code, std::int64_t length) {
    describe_record(code, length, 0);
    // An entry is three 16-bit components, six bytes. A length of 20 gives 3 entries, and the 2
    // bytes left over are skipped at the end.
    const std::int64_t n = length / 6;
    std::vector<std::uint8_t> rgb;
    for (std::int64_t i = 0; i < n; ++i) {
        std::uint8_t entry[3];
        for (std::uint8_t& c : entry) {
            // Only the high byte of a component is kept: 0xABCD becomes 0xAB.
            c = static_cast<std::uint8_t>(read_body_u16() >> 8);
        }
        // Tested after all three components, so an entry the input cut in the middle is dropped
        // whole.
        if (!body_entry_read()) {
            break;
        }
        rgb.insert(rgb.end(), entry, entry + 3);
    }
    write_colour_table(rgb);
    finish_record();
    return 0;
}

// The body is a power-of-ten exponent followed by 16-bit values, each a fraction of that power. A
// value v becomes the grey 255 - v * 127 / divisor: with exponent 2, v = 50 gives 6350 / 100 = 63
// and so level 192.
int convert_grey_table(int code, std::int64_t length) {
    describe_record(code, length, 0);
    std::vector<std::uint8_t> rgb;
    if (length >= 2) {
        const std::uint32_t exponent = read_body_u16();
        std::uint32_t divisor = 1;
        // Stopping at a zero divisor keeps a large exponent from running the loop up to 65535
        // times.
        for (std::uint32_t e = 0; e < exponent && divisor != 0; ++e) {
            divisor *= 10u;
        }
        const std::int64_t n = (length - 2) / 2;
        // 256 matches no level, so the first entry is never shifted.
        int previous = 256;
        for (std::int64_t i = 0; i < n && body_entry_read(); ++i) {
            const std::uint32_t v = read_body_u16();
            if (!body_entry_read()) {
                break;
            }
            // 10 to the 32nd and above wrap to 0 in 32 bits: such a table is all white.
            const std::uint32_t q = divisor == 0 ? 0 : (v * 127u) / divisor;
            int level = q > 255 ? 0 : 255 - static_cast<int>(q);
            // Neighbouring entries are kept distinct: 192 after 192 becomes 193. White cannot go
            // higher, so 255 may repeat.
            if (level == previous && level < 255) {
                ++level;
            }
            rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(level));
            previous = level;
        }
    }
    write_colour_table(rgb);
    finish_record();
    return 0;
}

// The background becomes a brush of the colour and a rectangle over the whole picture box.
int convert_background_colour(int code, std::int64_t length) {
    describe_record(code, length, 0);
    const std::uint32_t colour = read_body_u24();
    skip_record_rest();
    // Seven bytes: a 16-bit word, the 24-bit colour and another 16-bit word.
    write_record_header(gr_brush, 7);
    write_record_u16(1);
    write_record_u24(colour);
    write_record_u16(0);
    const GraphicsPoint* corners = graphics_state().raw_picture_corners;
    // The corners are recombined, x from one and y from the other: (0,0) and (100,50) give (0,50)
    // and (100,0). Both the integer and real fields are copied, since no output half is forced
    // here.
    GraphicsPoint top_left;
    top_left.int_x = corners[0].int_x;
    top_left.real_x = corners[0].real_x;
    top_left.int_y = corners[1].int_y;
    top_left.real_y = corners[1].real_y;
    GraphicsPoint bottom_right;
    bottom_right.int_x = corners[1].int_x;
    bottom_right.real_x = corners[1].real_x;
    bottom_right.int_y = corners[0].int_y;
    bottom_right.real_y = corners[0].real_y;
    write_record_header(gr_rectangle, static_cast<std::uint32_t>(2 * point_size()));
    write_record_point(top_left);
    write_record_point(bottom_right);
    finish_record();
    return 0;
}

int convert_rotated_rectangle(int code, std::int64_t length) {
    RealOutputScope real_output;
    describe_record(code, length, 2);
    GraphicsPoint a;
    GraphicsPoint b;
    // The second point is read only if the first one was; a short body draws nothing.
    const bool whole = read_record_point(a) == 0 && read_record_point(b) == 0;
    skip_record_rest();
    if (whole) {
        // The first corner is repeated at the end to close the outline.
        write_polygon({{a.real_x, a.real_y},
                       {b.real_x, a.real_y},
                       {b.real_x, b.real_y},
                       {a.real_x, b.real_y},
                       {a.real_x, a.real_y}});
    }
    finish_record();
    return 0;
}

int convert_rounded_rectangle(int code, std::int64_t length) {
    RealOutputScope real_output;
    describe_record(code, length, 3);
    GraphicsPoint c1;
    GraphicsPoint c2;
    GraphicsPoint radii;
    const bool whole =
        read_record_point(c1) == 0 && read_record_point(c2) == 0 && read_record_point(radii) == 0;
    skip_record_rest();
    if (whole) {
        double x1 = c1.real_x;
        double y1 = c1.real_y;
        double x2 = c2.real_x;
        double y2 = c2.real_y;
        // Ordering the corners makes w and h non-negative, which the radius limits and the corner
        // offsets below rely on.
        if (x1 > x2) {
            std::swap(x1, x2);
        }
        if (y2 < y1) {
            std::swap(y1, y2);
        }
        const double w = x2 - x1;
        const double h = y2 - y1;
        double rx = radii.real_x;
        double ry = radii.real_y;
        // A radius is held to half its side so that opposite corners cannot overlap: a 100 by 40
        // box with radii 30 and 30 ends with 30 and 20, and takes the elliptic branch.
        if (w / 2 < rx) {
            rx = w / 2;
        }
        if (h / 2 < ry) {
            ry = h / 2;
        }
        // Offsets from a corner's centre along a quarter arc, from (0, ry) at index 0 to (rx, 0)
        // at index 20. The four corners share them with different signs.
        double dx[21];
        double dy[21];
        for (int i = 0; i <= 20; ++i) {
            if (rx == ry) {
                // Twenty steps of 4.5 degrees make the 90 of a corner.
                const double angle = degrees_to_radians(4.5 * i);
                dx[i] = rx * std::sin(angle);
                dy[i] = rx * std::cos(angle);
            } else {
                dx[i] = rx / 20 * kCornerMultipliers[i];
                const double rx2 = rx * rx;
                // The height comes from the ellipse equation. The absolute value absorbs a
                // slightly negative rounding result near dx = rx, and the zero test avoids
                // dividing by a zero radius.
                dy[i] = rx2 == 0 ? 0 : std::sqrt(std::fabs((1 - dx[i] * dx[i] / rx2) * ry * ry));
            }
        }
        std::vector<RealXY> points;
        // One starting point and four corners of 21 points.
        points.reserve(85);
        points.push_back({x1 + rx, y2});
        for (int i = 0; i <= 20; ++i) {
            points.push_back({x2 - rx + dx[i], y2 - ry + dy[i]});
        }
        // Every second corner runs backwards so the outline continues where the last one stopped:
        // the first ends at (x2, y2 - ry) and this one begins at (x2, y1 + ry). The last corner
        // ends at the starting point, which closes the polygon.
        for (int i = 20; i >= 0; --i) {
            points.push_back({x2 - rx + dx[i], y1 + ry - dy[i]});
        }
        for (int i = 0; i <= 20; ++i) {
            points.push_back({x1 + rx - dx[i], y1 + ry - dy[i]});
        }
        for (int i = 20; i >= 0; --i) {
            points.push_back({x1 + rx - dx[i], y2 - ry + dy[i]});
        }
        write_polygon(points);
    }
    finish_record();
    return 0;
}
