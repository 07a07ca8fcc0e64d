// Matrices, the path of a point from model space to the page, and point lists drawn in
// every view.
#include <cmath>

#include "model3d/model3d.h"

// Takes model points to page coordinates and draws lists of them in each view. A point passes
// through the entity and subfigure matrices in a fixed order, then through one view or through the
// recorded ones, and the list functions keep the results grouped by point. Products are row by
// column for column vectors, so in a × b the matrix b acts first. The output of a product must not
// be one of its inputs, since it is filled while they are still being read.
void multiply_matrix(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum +=
                    a[static_cast<std::size_t>(4 * i + k)] * b[static_cast<std::size_t>(4 * k + j)];
            }
            out[static_cast<std::size_t>(4 * i + j)] = sum;
        }
    }
}

// out must be a different vector from v, because its elements are written while v is still needed
// for the later rows.
void transform_vector(Vector4& out, const Matrix4& m, const Vector4& v) {
    for (int i = 0; i < 4; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            sum += m[static_cast<std::size_t>(4 * i + k)] * v[static_cast<std::size_t>(k)];
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
}

void copy_vector4(Vector4& destination, const Vector4& source) {
    destination = source;
}

// Uses and changes just x, y and z; w stays as given.
void normalize_vector(Vector4& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

namespace {

// Goes through a temporary so that a point can be transformed in place.
void apply(Vector4& p, const Matrix4& m) {
    Vector4 out;
    transform_vector(out, m, p);
    p = out;
}

} // namespace

void apply_entity_transform(Vector4& p, const ConversionContext& context) {
    apply(p, context.entity_transform);
}

void apply_subfigure_scale(Vector4& p, const ConversionContext& context) {
    apply(p, context.subfigure_scale);
}

void apply_subfigure_translation(Vector4& p, const ConversionContext& context) {
    apply(p, context.subfigure_translation);
}

void apply_subfigure_composite(Vector4& p, const ConversionContext& context) {
    apply(p, context.subfigure_composite);
}

// The order matters, as these matrices do not commute in general: the entity's own placement
// first, the enclosing composite last.
PointNodes project_point(Vector4& p, const ConversionContext& context) {
    apply_entity_transform(p, context);
    apply_subfigure_scale(p, context);
    apply_subfigure_translation(p, context);
    apply_subfigure_composite(p, context);
    // w decides whether view origins are added, so a direction is rotated and scaled but not
    // moved. Truncation makes a w of 0.9 count as a direction.
    const bool translate = std::trunc(p[3]) != 0.0;
    return project_to_views(p, context, translate);
}

PointNodes project_to_views(Vector4& p, const ConversionContext& context, bool translate) {
    const std::vector<ViewRecord>& views = model3d_state().view_list;
    PointNodes nodes;
    // With no recorded views, or inside a drawing or a view, the context's own view applies and
    // gives one node. Otherwise there is one node per recorded view, and p is left as it was
    // before the views.
    if (views.empty() || context.in_drawing != 0 || context.in_view != 0) {
        apply(p, context.view_matrix);
        for (int i = 0; i < 3; ++i) {
            p[static_cast<std::size_t>(i)] *= context.view_scale;
            if (translate) {
                p[static_cast<std::size_t>(i)] += context.draw_origin[i];
            }
        }
        nodes.push_back({p[0], p[1], p[2]});
        return nodes;
    }
    nodes.reserve(views.size());
    for (const ViewRecord& view : views) {
        Vector4 q;
        transform_vector(q, view.view_matrix, p);
        for (int i = 0; i < 3; ++i) {
            // The scale comes before the origin, which is therefore in page units: 2 at scale 0.5
            // with origin 3 gives 4.
            q[static_cast<std::size_t>(i)] *= view.scale;
            if (translate) {
                q[static_cast<std::size_t>(i)] += view.origin[i];
            }
        }
        nodes.push_back({q[0], q[1], q[2]});
    }
    return nodes;
}

void new_point_list(PointList& list, Vector4 p, const ConversionContext& context) {
    list.clear();
    list.push_back(project_point(p, context));
}

void append_point_list(PointList& list, Vector4 p, const ConversionContext& context) {
    list.push_back(project_point(p, context));
}

int draw_point_lists(const PointList& list, int mode) {
    if (list.empty()) {
        return 0;
    }
    const std::size_t views = list.front().size();
    for (std::size_t v = 0; v < views; ++v) {
        write_move_to(list[0][v].x, list[0][v].y);
        bool flag = false;
        for (std::size_t i = 1; i < list.size(); ++i) {
            // A point with fewer projections than the first is left out of this view and does not
            // advance the pairing.
            if (v >= list[i].size()) {
                continue;
            }
            const PointNode& node = list[i][v];
            // The flag alternates in both modes but counts only in mode 1, where four points give
            // the segments 0-1 and 2-3.
            if (mode == 1 && flag) {
                write_move_to(node.x, node.y);
            } else {
                write_line_to(node.x, node.y);
            }
            flag = !flag;
        }
    }
    return 0;
}
