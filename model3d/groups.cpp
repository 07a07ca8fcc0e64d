// Grouping, placement and view entities: they draw nothing themselves but decide how the
// points of every drawing entity reach the page.
#include <memory>

#include "model3d/model3d.h"

namespace {

// Handlers here change the placement fields of a ConversionContext and then convert the entities
// that follow under it. A change meant for members alone is made on a copy that ends with the
// call; others are made in place and put back afterwards. Draw origins are left in the context on
// purpose, for the enclosing View to pick up. The header and parameter buffer are shared with
// nested entities, so values needed after a nested conversion must be copied out first.
Matrix4 translation_matrix(double x, double y, double z) {
    Matrix4 m = kIdentityMatrix;
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

Matrix4 scale_matrix(double s) {
    Matrix4 m = kIdentityMatrix;
    m[0] = s;
    m[5] = s;
    m[10] = s;
    return m;
}

// The members of a group whose own flag is 0 take its attributes.
void pass_attributes_down(ConversionContext& members, const EntityHeader& header) {
    if (header.inheritance_flag == 0) {
        copy_entity_header(members.inherited_header, header);
    }
}

} // namespace

int handle_nop(ConversionContext& context) {
    skip_3d_entity(context);
    return 0;
}

int handle_annotation(ConversionContext& context) {
    convert_entity_list(context);
    return 0;
}

int handle_geometry(ConversionContext& context) {
    convert_entity_list(context);
    return 0;
}

int handle_drawing(ConversionContext& context) {
    read_entity_header(model3d_state().current_header, context);
    auto drawing = std::make_unique<ConversionContext>(context);
    // Set on the copy only, so Views among the members are recorded in view_list instead of drawn,
    // and the caller's context keeps its own flag.
    drawing->in_drawing = 1;
    convert_entity_list(*drawing);
    return 0;
}

int handle_transformation_matrix(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* r = state.parameter_buffer.data();
    read_3d_reals(r, 12, context);
    // Three rows of four, with the translation in elements 3, 7 and 11; the fixed last row
    // completes the matrix.
    const Matrix4 m = {r[0], r[1], r[2],  r[3],  r[4], r[5], r[6], r[7],
                       r[8], r[9], r[10], r[11], 0.0,  0.0,  0.0,  1.0};
    const Matrix4 saved = context.entity_transform;
    // Multiplied onto the enclosing transform, so nested matrices accumulate. The saved copy
    // serves as the operand and, after the one entity, restores the transform for what follows.
    multiply_matrix(context.entity_transform, saved, m);
    convert_one_entity(context);
    context.entity_transform = saved;
    return 0;
}

int handle_subfigure_instance(ConversionContext& context) {
    auto members = std::make_unique<ConversionContext>(context);
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 4, context);
    pass_attributes_down(*members, state.current_header);
    Matrix4 ct;
    // The enclosing placement is folded into one matrix: composite, translation, scale, then
    // entity transform. The order matters: an instance at x 10 with scale 2, holding one at x 3
    // with scale 1, puts the inner x 1 at 10 + 2 * (3 + 1) = 18.
    multiply_matrix(ct, context.subfigure_composite, context.subfigure_translation);
    Matrix4 cts;
    multiply_matrix(cts, ct, context.subfigure_scale);
    multiply_matrix(members->subfigure_composite, cts, context.entity_transform);
    members->subfigure_translation = translation_matrix(p[0], p[1], p[2]);
    members->subfigure_scale = scale_matrix(p[3]);
    // Already part of the composite above; keeping it would apply it twice.
    members->entity_transform = kIdentityMatrix;
    convert_entity_list(*members);
    return 0;
}

int handle_composite_curve(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    read_3d_reals(state.parameter_buffer.data(), 1, context);
    auto members = std::make_unique<ConversionContext>(context);
    pass_attributes_down(*members, state.current_header);
    write_begin_composite();
    convert_entity_list(*members);
    write_end_composite();
    return 0;
}

int handle_draw_origin(ConversionContext& context) {
    // A local header, so the shared current_header still describes the enclosing entity.
    EntityHeader own;
    read_entity_header(own, context);
    double* p = model3d_state().parameter_buffer.data();
    read_3d_reals(p, 2, context);
    context.draw_origin[0] = p[0];
    context.draw_origin[1] = p[1];
    context.draw_origin[2] = 0.0;
    return 0;
}

int handle_view(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    p[0] = 1.0; // a View without a scale draws at scale 1
    read_3d_reals(p, 1, context);
    // Copied out now, because a draw origin among the members overwrites the same buffer.
    const double scale = p[0];
    // What a standalone View replaces, before its members set the origin.
    const Matrix4 saved_matrix = context.view_matrix;
    const double saved_scale = context.view_scale;
    const double saved_origin[3] = {context.draw_origin[0], context.draw_origin[1],
                                    context.draw_origin[2]};
    convert_entity_list(context);
    // Inside a View that is already being drawn, the outer matrix and scale stay in force and only
    // the entity is converted.
    if (context.in_view != 0) {
        convert_one_entity(context);
        return 0;
    }
    // The transform built up by the enclosing matrix entities is the view's own matrix. It is
    // moved rather than copied, so that the drawn entities do not receive it a second time.
    context.view_matrix = context.entity_transform;
    context.entity_transform = kIdentityMatrix;
    context.view_scale = scale;
    if (context.in_drawing != 0) {
        ViewRecord view;
        view.view_matrix = context.view_matrix;
        view.scale = context.view_scale;
        view.origin[0] = context.draw_origin[0];
        view.origin[1] = context.draw_origin[1];
        view.origin[2] = 0.0;
        state.view_list.push_back(view);
        // The record now holds these values, so they return to neutral and the next View of the
        // drawing starts clean.
        context.draw_origin[0] = context.draw_origin[1] = context.draw_origin[2] = 0.0;
        context.view_matrix = kIdentityMatrix;
        context.view_scale = 1.0;
        return 0;
    }
    context.in_view = 1;
    convert_one_entity(context);
    context.in_view = 0;
    // A standalone View applies to its one entity only; the origin is restored too, since the
    // members may have changed it.
    context.view_matrix = saved_matrix;
    context.view_scale = saved_scale;
    for (int i = 0; i < 3; ++i) {
        context.draw_origin[i] = saved_origin[i];
    }
    return 0;
}

int handle_plane(ConversionContext& context) {
    Model3dState& state = model3d_state();
    double* p = state.parameter_buffer.data();
    // Cleared first so that a parameter left out of the data cannot show a value from an earlier
    // entity.
    for (int i = 0; i < 5; ++i) {
        p[i] = 0.0;
    }
    EntityHeader own;
    read_entity_header(own, context);
    read_3d_reals(p, 5, context);
    // The fifth value decides whether an entity follows to be converted; zero, negative or absent
    // means none.
    if (p[4] > 0.0) {
        convert_one_entity(context);
    }
    return 0;
}
