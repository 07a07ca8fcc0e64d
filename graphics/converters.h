// The record converters.
//
// A converter takes a record that the client does not take (or one that a rotation must
// turn) and writes simpler records with the same meaning into the reread buffer, which
// the reader reads next, before the rest of the file. Their output may go to converters
// in turn, so the expansion runs depth first.
//
// Every converter follows the same rules:
//  1. It describes its record to the point reader (record_code, record_length,
//     points_in_record, points_read 0).
//  2. It reads its points with read_record_point and never maps them: they arrive in file
//     units, unrotated (rotation_active is clear during a conversion).
//  3. It sets real_output for its own duration to the half of a GraphicsPoint it computes
//     in, and restores the client's value on the way out.
//  4. It reads its record to the end (the rest of a longer body is skipped) before it
//     writes.
//  5. It writes each record with write_record_header (the code without bit 15, a length
//     computed from the fields: a point counts point_size_of(number_format) bytes, a
//     scalar half of that, a count 2) and the field writers, in file units.
//  6. When it has written its records it calls commit_reread_records once.
// A converter never ends the conversion over its input's geometry: a degenerate shape
// draws a documented fallback or nothing.
#pragma once

#include <cstdint>

#include "graphics/graphics_state.h"

// Handles a record of code 1 to 60 that goes to the converters: its code and length have
// been read and its body is next in the record stream. Converts the record, or skips its
// body when the code has no converter; consumed is 0 afterwards.
void convert_record(int code, std::int64_t length);

// A converter: record code and record_length; its result is not used.
using RecordConverter = int (*)(int code, std::int64_t length);
// The converter of a code, or null when the code has none.
RecordConverter record_converter_for(int code);

// gr_rotation: sets the rotation about a centre (a word of 0 ends it). Nothing is
// written; while the rotation is in force the reader turns every point it hands to a
// client and sends the shapes that cannot be turned point by point to their converters.
int set_rotation(int code, std::int64_t length);
// gr_text_angle for a client without a callback for it: the record is consumed, nothing
// changes.
int convert_text_angle(int code, std::int64_t length);

// gr_ellipse: one closed gr_bezier_chain of 13 points.
int convert_ellipse(int code, std::int64_t length);
// gr_elliptic_arc, gr_elliptic_arc_alt and gr_elliptic_pie: one gr_bezier_chain from the
// start point along the ellipse to the end point (a pie closes through the centre).
int convert_elliptic_arc(int code, std::int64_t length);

// The arc from the end point to the start point in the ellipse's ring order, closed
// through the centre when code is gr_elliptic_pie, as one gr_bezier_chain (the commit is
// left to the caller). The points are in file units (the box corners of the ellipse are
// centre - radii and centre + radii): whole ones from the integer fields in an integer_16
// picture, fractions kept from the real fields in a real_64 one, whatever the client's
// real_output. Order 1 writes the points in that order, 0 reverses them (the chain then
// starts at the start point). An end or start point is first projected radially onto the
// ellipse. Degenerate arcs: equal end and start points give the whole ellipse from that
// point round to it; a zero half-axis or a point at the centre writes nothing. Corners in
// either order give the same ellipse.
void emit_elliptic_arc_curves(int code, const GraphicsPoint& corner0, const GraphicsPoint& corner1,
                              const GraphicsPoint& end, const GraphicsPoint& start, int order);
// The same arc given by the record's centre and radii, whose box corners (centre -/+
// radii) may lie beyond the 32-bit limits in a real_64 picture. True when it wrote a chain.
bool emit_elliptic_arc_about(int code, const GraphicsPoint& centre, const GraphicsPoint& radii,
                             const GraphicsPoint& end, const GraphicsPoint& start, int order);

// Bezier curves. flatten_bezier evaluates the cubic (start, two controls, end) at
// t = 0, 0.05, ..., 1 and returns 21, the number of points written to each array.
int flatten_bezier(const double x[4], const double y[4], double out_x[21], double out_y[21]);
// gr_bezier: one gr_polyline of 21 points.
int convert_bezier(int code, std::int64_t length);
// gr_bezier_chain: gr_bezier records, in a closed path when the chain ends where it starts.
int convert_bezier_chain(int code, std::int64_t length);
// gr_begin_closed_path: the members up to gr_end_closed_path joined into one gr_polygon,
// the other records passed on ahead of it.
int convert_closed_path(int code, std::int64_t length);
// gr_colour_table_16 and gr_grey_table: one gr_colour_table.
int convert_colour_table_16(int code, std::int64_t length);
int convert_grey_table(int code, std::int64_t length);
// gr_background_colour: a gr_brush and a gr_rectangle over the picture box.
int convert_background_colour(int code, std::int64_t length);
// gr_rectangle: a gr_polygon of 5 points; gr_rounded_rectangle: one of 85 points.
int convert_rotated_rectangle(int code, std::int64_t length);
int convert_rounded_rectangle(int code, std::int64_t length);
// gr_conic_arc: a gr_move_to at the start and gr_line_to records along the curve to the
// end (nothing for a conic of no kind).
int convert_conic_arc(int code, std::int64_t length);
// The tessellation's writers for it: a gr_move_to or gr_line_to at the point's real fields.
int emit_conic_move_to(double x, double y);
int emit_conic_line_to(double x, double y);
// gr_text_block: the block's text laid out in its box and written as gr_pen, gr_font,
// gr_text_style, gr_text_angle and gr_text records.
int convert_text_block(int code, std::int64_t length);
