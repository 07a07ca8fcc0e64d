// Dimensions, associativity instances and the attribute entities: they draw nothing of
// their own but group, place or colour the entities around them.
#include <cmath>
#include <vector>

#include "model3d/model3d.h"

namespace {

std::uint32_t channel(double percent) {
    // Out-of-range percentages would spill into the neighbouring channels.
    if (!(percent > 0.0)) {
        return 0;
    }
    if (percent > 100.0) {
        percent = 100.0;
    }
    return static_cast<std::uint32_t>(percent * 255 / 100);
}

} // namespace

int handle_dimension(ConversionContext& context) {
    read_entity_header(model3d_state().current_header, context);
    skip_3d_entity(context);
    convert_entity_list(context);
    return 0;
}

int handle_associativity_instance(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    if (state.current_header.entity_form != 3) {
        skip_3d_entity(context);
        return 0;
    }
    // The associativity's views replace the enclosing ones while it runs.
    struct KeepViews {
        Model3dState& state;
        std::vector<ViewRecord> kept;
        ~KeepViews() { state.view_list = std::move(kept); }
    } keep{state, std::move(state.view_list)};
    state.view_list.clear();
    ConversionContext local;
    copy_context(local, context);
    local.in_drawing = 1;
    convert_entity_list(local);
    local.in_drawing = 0;
    convert_one_entity(local);
    return 0;
}

int handle_color_definition(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 3, context);
    state.definition_colour = channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
    convert_one_entity(context);
    return 0;
}

int handle_tabulated_cylinder(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    read_3d_reals(state.parameter_buffer.data(), 4, context);
    convert_one_entity(context);
    return 0;
}

int handle_line_font_definition(ConversionContext& context) {
    skip_3d_entity(context);
    return 0;
}
