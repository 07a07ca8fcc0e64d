// Closed paths for clients that have no callback for them: the members of the path are
// read here, their points collected into one polygon, and every other record passed on
// ahead of it, so that the polygon is drawn with the pen and brush the path set.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/closed_path_state.h"
#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"

namespace {

using convert_support::point_size;
using convert_support::real_point;
using convert_support::RealOutputScope;

// A polygon's count is a u16.
constexpr std::int64_t kMaxPolygonPoints = 0xFFFF;

ClosedPathState& path() {
    return closed_path_state();
}

void begin_member(int code, std::int64_t length, int points) {
    ReaderState& r = reader_state();
    begin_record_body();
    r.record_code = code;
    r.record_length = length;
    r.consumed = 0;
    r.points_in_record = points;
    r.points_read = 0;
}

void end_member() {
    skip_record_rest();
    reader_state().consumed = 0;
}

void add_path_point(double x, double y) {
    GraphicsPoint p = real_point(x, y);
    // A polygon holds no more points than its u16 count says; the rest need no room.
    if (path().path_point_count < kMaxPolygonPoints) {
        put_path_point(p);
    }
    ++path().path_point_count;
    path().path_last_x = x;
    path().path_last_y = y;
}

void add_bezier(const double x[4], const double y[4]) {
    double fx[21];
    double fy[21];
    const int n = flatten_bezier(x, y, fx, fy);
    for (int k = 0; k < n; ++k) {
        add_path_point(fx[k], fy[k]);
    }
}

void collect_points(int code, std::int64_t length, int points) {
    begin_member(code, length, points);
    GraphicsPoint p;
    while (read_record_point(p) == 0) {
        add_path_point(p.real_x, p.real_y);
    }
    end_member();
}

int collect_move_to(int code, std::int64_t length) {
    collect_points(code, length, 1);
    return 0;
}

int collect_line_to(int code, std::int64_t length) {
    collect_points(code, length, 1);
    return 0;
}

int collect_polyline_points(int code, std::int64_t length) {
    begin_member(code, length, 0);
    const int count = static_cast<int>(read_body_u16());
    ReaderState& r = reader_state();
    r.points_in_record = count;
    GraphicsPoint p;
    while (read_record_point(p) == 0) {
        add_path_point(p.real_x, p.real_y);
    }
    end_member();
    return 0;
}

int collect_bezier_points(int code, std::int64_t length) {
    begin_member(code, length, 4);
    double x[4];
    double y[4];
    int read = 0;
    GraphicsPoint p;
    while (read < 4 && read_record_point(p) == 0) {
        x[read] = p.real_x;
        y[read] = p.real_y;
        ++read;
    }
    if (read > 0) {
        // Points the record does not hold repeat the last one read.
        for (int i = read; i < 4; ++i) {
            x[i] = x[i - 1];
            y[i] = y[i - 1];
        }
        add_bezier(x, y);
    }
    end_member();
    return 0;
}

int collect_bezier_chain_points(int code, std::int64_t length) {
    begin_member(code, length, 0);
    const int count = static_cast<int>(read_body_u16());
    ReaderState& r = reader_state();
    r.points_in_record = count;
    GraphicsPoint start;
    if (read_record_point(start) == 0) {
        double x[4] = {start.real_x};
        double y[4] = {start.real_y};
        while (r.points_in_record - r.points_read >= 3) {
            bool whole = true;
            for (int i = 1; i < 4 && whole; ++i) {
                GraphicsPoint p;
                whole = read_record_point(p) == 0;
                x[i] = p.real_x;
                y[i] = p.real_y;
            }
            if (!whole) {
                break;
            }
            add_bezier(x, y);
            x[0] = x[3];
            y[0] = y[3];
        }
    }
    end_member();
    return 0;
}

double read_raw_scalar() {
    return effective_number_format(reader_state().number_format) == real_64
               ? read_body_real()
               : static_cast<double>(read_body_u16());
}

// Pens are passed on with their widths as the file has them: the reader scales them when
// it reads the copy.
int copy_pen_record(int code, std::int64_t length) {
    begin_member(code, length, 0);
    const std::uint32_t style = read_body_u16();
    const std::uint32_t colour = read_body_u24();
    GraphicsPoint width_x;
    GraphicsPoint width_y;
    width_x.real_x = read_raw_scalar();
    width_y.real_x = read_raw_scalar();
    end_member();
    write_record_header(gr_pen, static_cast<std::uint32_t>(point_size() + 5));
    write_record_u16(style);
    write_record_u24(colour);
    write_record_scalar(width_x);
    write_record_scalar(width_y);
    return 0;
}

// A closed path begun inside the collected one is not passed on to be read again (each
// such copy would collect, and copy, everything after it once more): its members join the
// outline, and its end ends nothing but itself.
int nest_closed_path(int code, std::int64_t length) {
    begin_member(code, length, 0);
    end_member();
    ++path().path_nesting;
    return 0;
}

int finish_closed_path(int code, std::int64_t length) {
    begin_member(code, length, 0);
    end_member();
    ClosedPathState& state = path();
    if (state.path_nesting > 0) {
        --state.path_nesting;
        return 0;
    }
    if (state.path_point_count > 0) {
        GraphicsPoint first;
        get_path_point(first);
        const bool closing = state.path_last_x != first.real_x && state.path_last_y != first.real_y;
        std::int64_t others = std::min(state.path_point_count, kMaxPolygonPoints) - 1;
        const std::int64_t room = kMaxPolygonPoints - 1 - (closing ? 1 : 0);
        if (others > room) {
            others = room;
        }
        const std::int64_t count = 1 + others + (closing ? 1 : 0);
        write_record_header(gr_polygon, static_cast<std::uint32_t>(count * point_size() + 2));
        write_record_u16(count);
        GraphicsPoint f = first;
        write_record_point(f);
        for (std::int64_t i = 0; i < others; ++i) {
            GraphicsPoint p;
            get_path_point(p);
            write_record_point(p);
        }
        if (closing) {
            f = first;
            write_record_point(f);
        }
    }
    state.path_collecting = 0;
    state.path_point_count = 0;
    delete_path_point_buffer();
    return 0;
}

// Passes a record on unchanged (bit 15 of its code cleared). The body stops at the end of
// the input, and the copy's length says what was copied.
int copy_record(int code, std::int64_t length) {
    std::vector<std::uint8_t> body;
    for (std::int64_t i = 0; i < length; ++i) {
        const int b = read_stream_byte();
        if (b < 0) {
            break;
        }
        body.push_back(static_cast<std::uint8_t>(b));
    }
    write_record_header(masked_record_code(code), static_cast<std::uint32_t>(body.size()));
    for (std::uint8_t b : body) {
        write_record_byte(b);
    }
    return 0;
}

using PathCollector = int (*)(int code, std::int64_t length);
struct PathCollectorEntry {
    int code;
    PathCollector collector;
};
constexpr PathCollectorEntry closed_path_converter_table[] = {
    {gr_polyline, collect_polyline_points},
    {gr_line_to, collect_line_to},
    {gr_move_to, collect_move_to},
    {gr_bezier, collect_bezier_points},
    {gr_bezier_chain, collect_bezier_chain_points},
    {gr_pen, copy_pen_record},
    {gr_end_closed_path, finish_closed_path},
    {gr_begin_closed_path, nest_closed_path},
};

PathCollector collector_for(int code) {
    for (const PathCollectorEntry& entry : closed_path_converter_table) {
        if (entry.code == code) {
            return entry.collector;
        }
    }
    return copy_record;
}

void begin_path_collection() {
    create_path_point_buffer();
    path().path_collecting = 1;
    path().path_point_count = 0;
    path().path_nesting = 0;
}

} // namespace

int convert_closed_path(int code, std::int64_t length) {
    RealOutputScope real_output;
    ReaderState& r = reader_state();
    r.record_code = code;
    r.record_length = length;
    skip_record_rest();
    begin_path_collection();
    while (path().path_collecting) {
        const bool ended_before = stream_input_ended();
        const int raw_code = read_record_code();
        const bool cut = !ended_before && stream_input_ended();
        if (raw_code == gr_end || cut) {
            // The file ends inside the path: keep what was collected, and leave the end
            // code for the read loop so that it stops where the file did.
            path().path_nesting = 0;
            finish_closed_path(gr_end_closed_path, 0);
            if (raw_code == gr_end) {
                write_record_u16(gr_end);
            }
            break;
        }
        const int member = masked_record_code(raw_code);
        const std::int64_t member_length = read_record_length();
        if (!ended_before && stream_input_ended()) {
            path().path_nesting = 0;
            finish_closed_path(gr_end_closed_path, 0);
            break;
        }
        collector_for(member)(member, member_length);
    }
    commit_reread_records();
    r.consumed = 0;
    return 0;
}
