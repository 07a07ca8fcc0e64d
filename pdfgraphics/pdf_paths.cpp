// The drawing callbacks: pen and brush state, path operators and the paint rule.
//
// A path object runs from its first "m" or "re" to the operator that paints or ends it.
// Outside closed paths and compound polygons every path is painted or ended ("n") by the
// record that built it (a move waits for the next record), so that no other operator ever
// lands inside a path object and invisible geometry is never painted by a later stroke
// or fill. Inside them the pieces collect until the outermost end record paints the lot.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "graphics/graphics.h"
#include "pdfgraphics/pdf_state.h"
#include "pdfgraphics/pdfgraphics.h"
#include "runtime/gfx_files.h"
#include "runtime/number_text.h"
#include "runtime/output_sink.h"

namespace {

constexpr int kNoFill = 9;
constexpr int kMaxPenStyle = 5;

constexpr const char* kDashLines[kMaxPenStyle + 1] = {
    "[] 0 d", "[] 0 d", "[18 6] 0 d", "[3] 0 d", "[9 6 3 6] 0 d", "[9 6 3 6 3 6] 0 d",
};

PdfWriterState& pdf() {
    return pdf_state();
}

bool inside_collected_path(const PdfWriterState& state) {
    return state.closed_path_depth != 0 || state.compound_depth != 0;
}

// A coordinate pair and the text after it in one put: path points are the bulk of a
// drawing's output. after is at most a few bytes (an operator and its line end).
void write_coordinates(double x, double y, std::string_view after) {
    char text[2 * kNumberTextMax + 8];
    std::size_t n = format_real_text(x, text);
    text[n++] = ' ';
    n += format_real_text(y, text + n);
    std::memcpy(text + n, after.data(), std::min<std::size_t>(after.size(), 7));
    n += std::min<std::size_t>(after.size(), 7);
    gfx_output_sink().put(text, n);
}

void write_coordinates(const PdfPoint& point, std::string_view after) {
    write_coordinates(point.x, point.y, after);
}

// "h" closes the current subpath; it needs a current point.
void close_subpath(const PdfWriterState& state) {
    if (state.path_open)
        pdf_write_line("h");
}

void increment_depth(int& depth) {
    if (depth < std::numeric_limits<int>::max())
        ++depth;
}

// Polygons and closed chains are closed with "h" inside a compound polygon and filled
// otherwise.
void finish_closed_shape(PdfWriterState& state) {
    if (state.compound_depth != 0)
        close_subpath(state);
    else
        pdf_paint_path(0, state);
}

} // namespace

// Reads the current record's next point and maps it: false when the record has none.
bool pdf_read_point(PdfPoint& point) {
    GraphicsPoint raw;
    if (read_record_point(raw) != 0)
        return false;
    point.file_x = raw.real_x;
    point.file_y = raw.real_y;
    transform_record_point(raw);
    point.x = raw.real_x;
    point.y = raw.real_y;
    return true;
}

// A move that nothing was drawn to is discarded ("n") before the next output; inside a
// closed path or compound polygon its point simply joins the outline instead.
void pdf_end_pending_path(PdfWriterState& state) {
    if (!state.pending_end_path)
        return;
    state.pending_end_path = 0;
    if (!inside_collected_path(state) && state.path_open) {
        pdf_write_line("n");
        state.path_open = false;
    }
}

void pdf_begin_subpath(double x, double y, PdfWriterState& state) {
    pdf_end_pending_path(state);
    if (state.closed_path_depth == 0) {
        write_coordinates(x, y, " m\r\n");
    } else if (state.closed_path_started) {
        write_coordinates(x, y, " l\r\n");
    } else {
        write_coordinates(x, y, " m\r\n");
        state.closed_path_started = 1;
    }
    state.path_open = true;
}

void pdf_paint_path(int stroke_only, PdfWriterState& state) {
    if (state.closed_path_depth != 0 || !state.path_open)
        return;
    if (!stroke_only && state.brush_pattern != kNoFill)
        pdf_write_line(state.pen_style != 0 ? "B*" : "f*");
    else if (state.pen_style != 0)
        pdf_write_line("S");
    else if (state.compound_depth == 0)
        pdf_write_line("n");
    else
        return; // the compound polygon's end record paints the outline
    state.path_open = false;
    state.pending_end_path = 0;
}

void pdf_save_current_point(const PdfPoint& point, PdfWriterState& state) {
    state.last_point = point;
}

void pdf_write_stroke_state(PdfWriterState& state) {
    pdf_end_pending_path(state);
    const ReaderPen& pen = reader_pen();
    pdf_write_real(std::max(pen.width.real_x, pen.width.real_y));
    pdf_write_line(" w");
    pdf_write_colour(state.pen_colour);
    pdf_write_line(" RG");
    pdf_write_line(kDashLines[state.pen_style]);
}

void pdf_write_fill_colour(PdfWriterState& state) {
    pdf_end_pending_path(state);
    pdf_write_colour(state.fill_colour);
    pdf_write_line(" rg");
}

int pdf_pen(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    if (inside_collected_path(state))
        return 0;
    const ReaderPen& pen = reader_pen();
    state.pen_colour = pen.colour & 0xFFFFFFu;
    state.pen_style = pen.style < 0 || pen.style > kMaxPenStyle ? 1 : pen.style;
    if (pen.style != 0)
        pdf_write_stroke_state(state);
    return 0;
}

int pdf_brush(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    if (inside_collected_path(state))
        return 0;
    const ReaderBrush& brush = reader_brush();
    state.fill_colour = brush.colour & 0xFFFFFFu;
    state.brush_colour = state.fill_colour;
    pdf_write_fill_colour(state);
    state.brush_pattern = brush.pattern;
    return 0;
}

int pdf_move_to(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    PdfPoint point;
    if (!pdf_read_point(point))
        return 0;
    pdf_begin_subpath(point.x, point.y, state);
    pdf_save_current_point(point, state);
    state.pending_end_path = 1;
    return 0;
}

int pdf_line_to(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    PdfPoint point;
    if (!pdf_read_point(point))
        return 0;
    // A line after a painted segment starts a new subpath at the pen position.
    if (!state.pending_end_path)
        pdf_begin_subpath(state.last_point.x, state.last_point.y, state);
    write_coordinates(point, " l\r\n");
    if (state.compound_depth == 0)
        pdf_paint_path(1, state);
    pdf_save_current_point(point, state);
    state.pending_end_path = 0;
    return 0;
}

int pdf_rectangle(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    PdfPoint first;
    PdfPoint second;
    if (!pdf_read_point(first) || !pdf_read_point(second))
        return 0;
    // Any pair of opposite corners: the smaller x and y make the corner.
    PdfPoint corner;
    corner.x = std::min(first.x, second.x);
    corner.y = std::min(first.y, second.y);
    pdf_begin_subpath(corner.x, corner.y, state);
    write_coordinates(corner, " ");
    pdf_write_real(std::fabs(second.x - first.x));
    pdf_write_text(" ", 0);
    pdf_write_real(std::fabs(first.y - second.y));
    pdf_write_line(" re");
    finish_closed_shape(state);
    return 0;
}

int pdf_polyline(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    const int code = reader_state().record_code;
    const int count = reader_state().points_in_record;
    PdfPoint point;
    if (count < 1 || !pdf_read_point(point))
        return 0;
    pdf_begin_subpath(point.x, point.y, state);
    PdfPoint last = point;
    for (int i = 1; i < count && pdf_read_point(point); ++i) {
        write_coordinates(point, " l\r\n");
        last = point;
    }
    pdf_save_current_point(last, state);
    if (code == gr_polyline)
        pdf_paint_path(1, state);
    else
        finish_closed_shape(state);
    return 0;
}

int pdf_bezier(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    const int code = reader_state().record_code;
    const int count = reader_state().points_in_record;
    PdfPoint first;
    if (count < 1 || !pdf_read_point(first))
        return 0;
    pdf_begin_subpath(first.x, first.y, state);
    PdfPoint end = first;
    for (int segment = 0; segment < (count - 1) / 3; ++segment) {
        PdfPoint controls[3];
        if (!pdf_read_point(controls[0]) || !pdf_read_point(controls[1]) ||
            !pdf_read_point(controls[2]))
            break;
        write_coordinates(controls[0], " ");
        write_coordinates(controls[1], " ");
        write_coordinates(controls[2], " c\r\n");
        end = controls[2];
    }
    pdf_save_current_point(end, state);
    bool returns_to_start = end.file_x == first.file_x && end.file_y == first.file_y;
    const bool arc = state.arc_chain_pending != 0;
    state.arc_chain_pending = 0;
    if (code == gr_bezier || !returns_to_start || arc)
        pdf_paint_path(1, state);
    else
        finish_closed_shape(state);
    return 0;
}

int pdf_elliptic_arc(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    ReaderState& reader = reader_state();
    const int saved_real_output = reader.real_output;
    // The arc is built from the record's own points; its Bezier chain is read and mapped later.
    reader.real_output = 0;
    GraphicsPoint centre;
    GraphicsPoint radii;
    GraphicsPoint third;
    GraphicsPoint fourth;
    bool complete = read_record_point(centre) == 0 && read_record_point(radii) == 0 &&
                    read_record_point(third) == 0 && read_record_point(fourth) == 0;
    // The record's body must be used up before its chain becomes readable.
    skip_record_rest();
    if (complete) {
        auto distance = [&](const GraphicsPoint& point) {
            double dx = point.int_x - state.last_point.file_x;
            double dy = point.int_y - state.last_point.file_y;
            double sum = dx * dx + dy * dy;
            return sum != 0.0 ? std::sqrt(sum) : 0.0;
        };
        int order = distance(third) > distance(fourth) ? 1 : 0;
        // The corners centre -/+ radii are formed inside, where they cannot wrap.
        const bool drawn =
            emit_elliptic_arc_about(reader.record_code, centre, radii, fourth, third, order);
        state.arc_chain_pending = drawn && reader.record_code != gr_elliptic_pie ? 1 : 0;
        commit_reread_records();
    }
    reader.real_output = saved_real_output;
    return 0;
}

int pdf_begin_closed_path(void*) {
    pdf_require_head();
    increment_depth(pdf().closed_path_depth);
    pdf_write_line("%----- Begin Closed Path -----");
    return 0;
}

int pdf_end_closed_path(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    // An end without its start changes nothing: it must not stop all later painting.
    if (state.closed_path_depth > 0) {
        --state.closed_path_depth;
        if (state.closed_path_depth != 0) {
            close_subpath(state);
        } else {
            state.closed_path_started = 0;
            finish_closed_shape(state);
        }
    }
    pdf_write_line("%----- End Closed Path -----");
    return 0;
}

int pdf_start_compound_polygon(void*) {
    pdf_require_head();
    increment_depth(pdf().compound_depth);
    pdf_write_line("%----- Start Compound Polygon -----");
    return 0;
}

int pdf_end_compound_polygon(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf();
    if (state.compound_depth > 0) {
        --state.compound_depth;
        if (state.compound_depth != 0)
            close_subpath(state);
        else
            pdf_paint_path(0, state);
    }
    pdf_write_line("%----- End Compound Polygon -----");
    return 0;
}

void pdf_install_path_callbacks(PdfCallback* slots) {
    slots[gr_pen] = pdf_pen;
    slots[gr_brush] = pdf_brush;
    slots[gr_move_to] = pdf_move_to;
    slots[gr_line_to] = pdf_line_to;
    slots[gr_rectangle] = pdf_rectangle;
    slots[gr_polyline] = pdf_polyline;
    slots[gr_polygon] = pdf_polyline;
    slots[gr_bezier] = pdf_bezier;
    slots[gr_bezier_chain] = pdf_bezier;
    slots[gr_elliptic_arc] = pdf_elliptic_arc;
    slots[gr_elliptic_pie] = pdf_elliptic_arc;
    slots[gr_elliptic_arc_alt] = pdf_elliptic_arc;
    slots[gr_begin_closed_path] = pdf_begin_closed_path;
    slots[gr_end_closed_path] = pdf_end_closed_path;
    slots[gr_start_compound_polygon] = pdf_start_compound_polygon;
    slots[gr_end_compound_polygon] = pdf_end_compound_polygon;
}
