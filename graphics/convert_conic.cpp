// gr_conic_arc for clients that do not draw conics: a move to the start and lines along
// the curve to the end.
#include <cstdint>

#include "graphics/conic.h"
#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"

namespace {

using convert_support::describe_record;
using convert_support::point_size;
using convert_support::real_point;
using convert_support::RealOutputScope;

void write_point_record(int code, double x, double y) {
    write_record_header(code, static_cast<std::uint32_t>(point_size()));
    GraphicsPoint p = real_point(x, y);
    write_record_point(p);
}

} // namespace

int emit_conic_move_to(double x, double y) {
    write_point_record(gr_move_to, x, y);
    return 0;
}

int emit_conic_line_to(double x, double y) {
    write_point_record(gr_line_to, x, y);
    return 0;
}

int convert_conic_arc(int code, std::int64_t length) {
    RealOutputScope real_output;
    describe_record(code, length, 5);
    GraphicsPoint p[5];
    int read = 0;
    while (read < 5 && read_record_point(p[read]) == 0) {
        ++read;
    }
    skip_record_rest();
    // A record without all of its coefficients and both ends describes no arc.
    if (read == 5) {
        double coefficients[6] = {p[0].real_x, p[0].real_y, p[1].real_x,
                                  p[1].real_y, p[2].real_x, p[2].real_y};
        RealPoint start{p[3].real_x, p[3].real_y};
        RealPoint end{p[4].real_x, p[4].real_y};
        generate_conic_arc(coefficients, start, end, nullptr, emit_conic_move_to,
                           emit_conic_line_to);
    }
    commit_reread_records();
    reader_state().consumed = 0;
    return 0;
}
