// Copious data: point sets, paths, witness lines and Bezier paths.
#include <vector>

#include "model3d/model3d.h"

namespace {

// Reads an entity's flag, count and tuples, projects each tuple into a point per view, then draws
// according to the form number. Projection is done while reading, so the drawing loops only walk
// stored points, indexed by point first and view second. Form 13 becomes Bezier records; the forms
// listed here and form 40 become separate strokes; the remaining forms become one connected path
// per view.
bool pairs_from_first(std::int32_t form) {
    switch (form) {
    case 20:
    case 21:
    case 31:
    case 32:
    case 34:
    case 37:
        return true;
    default:
        return false;
    }
}

} // namespace

int handle_copious_data(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    const EntityHeader header = state.current_header;
    EntityFields fields(context);
    const std::int32_t flag = fields.integer();
    const std::int64_t n = fields.integer();
    if (flag < 1 || flag > 3 || n < 1) {
        fields.finish();
        return 0;
    }
    // Flag 3 carries six values per tuple. The last three are read to stay in step with the data,
    // but only the first three make the point.
    const int stride = flag == 1 ? 2 : flag == 2 ? 3 : 6;
    // The store grows as values arrive: a count the text does not back costs nothing.
    double common_z = 0.0;
    if (flag == 1) {
        fields.real(common_z);
    }
    PointList points;
    for (std::int64_t k = 0; k < n && !fields.ended(); ++k) {
        double v[6] = {0, 0, 0, 0, 0, 0};
        for (int i = 0; i < stride; ++i) {
            fields.real(v[i]);
        }
        Vector4 p = {v[0], v[1], flag == 1 ? common_z : v[2], 1.0};
        points.push_back(project_point(p, context));
    }
    fields.finish();
    if (points.empty()) {
        if (header.entity_form == 13) {
            set_entity_pen(header, context);
        }
        return 0;
    }
    const std::size_t count = points.size();
    const std::size_t views = points.front().size();
    const std::int32_t form = header.entity_form;
    if (form == 13) {
        set_entity_pen(header, context);
        for (std::size_t v = 0; v < views; ++v) {
            // Neighbouring segments share a point and its handle pair, so i steps by two: six
            // points give segments from 0 to 2 and from 2 to 4. Point i + 3 is the handle of end
            // point i + 2, so it is written before it.
            for (std::size_t i = 0; i + 4 <= count; i += 2) {
                const PointNode& a = points[i][v];
                const PointNode& h = points[i + 1][v];
                const PointNode& g = points[i + 3][v];
                const PointNode& b = points[i + 2][v];
                const double bezier[8] = {a.x, a.y, h.x, h.y, g.x, g.y, b.x, b.y};
                write_bezier(bezier);
            }
        }
    } else if (pairs_from_first(form) || form == 40) {
        const bool from_first = form != 40;
        for (std::size_t v = 0; v < views; ++v) {
            set_entity_pen(header, context);
            if (from_first) {
                write_move_to(points[0][v].x, points[0][v].y);
            }
            for (std::size_t i = 1; i < count; ++i) {
                const PointNode& p = points[i][v];
                const bool odd = i % 2 == 1;
                // From the first point the strokes are 0-1, 2-3 and so on. Form 40 reverses the
                // parity: point 0 is not drawn and the strokes are 1-2, 3-4.
                if (odd == from_first) {
                    write_line_to(p.x, p.y);
                } else {
                    write_move_to(p.x, p.y);
                }
            }
        }
    } else {
        set_entity_pen(header, context);
        for (std::size_t v = 0; v < views; ++v) {
            write_move_to(points[0][v].x, points[0][v].y);
            for (std::size_t i = 1; i < count; ++i) {
                write_line_to(points[i][v].x, points[i][v].y);
            }
        }
    }
    return 0;
}
