#include "tests/support/entity_stream_builder.h"

#include <cstdio>

namespace m3dtest {

namespace {

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string header_text(const Header& h) {
    std::string out;
    for (int v : {h.form, h.attribute, h.blank, h.colour, h.font, h.weight, h.inheritance}) {
        out += std::to_string(v) + ",";
    }
    return out;
}

std::string values_text(const std::vector<Value>& values, std::string_view members) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += values[i].written;
        // Members behind the values need a delimiter, or the last value would run on
        // into them.
        if (i + 1 < values.size() || !members.empty()) {
            out += ",";
        }
    }
    out += members;
    out += ">";
    return out;
}

} // namespace

Value::Value(double v) : written(number(v)) {}
Value::Value(int v) : written(std::to_string(v)) {}

Value Value::text(std::string_view raw) {
    Value v(0);
    v.written = std::string(raw);
    return v;
}

Value Value::counted(std::string_view text) {
    Value v(0);
    v.written = std::to_string(text.size()) + "H" + std::string(text);
    return v;
}

std::string entity(int type, const Header& header, std::initializer_list<Value> values,
                   std::string_view members) {
    return entity(type, header, std::vector<Value>(values), members);
}

std::string entity(int type, const Header& header, const std::vector<Value>& values,
                   std::string_view members) {
    std::string out = "<" + std::to_string(type) + "," + header_text(header);
    if (values.empty() && members.empty()) {
        // The header's last token ends the entity.
        out.pop_back();
        return out + ">";
    }
    return out + values_text(values, members);
}

std::string entity_without_header(int type, const std::vector<Value>& values,
                                  std::string_view members) {
    return "<" + std::to_string(type) + "," + values_text(values, members);
}

std::string global_settings(double units, double extent, double tolerance, double scale,
                            double graduations, double max_width) {
    return entity_without_header(1000, {units, extent, tolerance, scale, graduations, max_width});
}

std::string line(double x1, double y1, double z1, double x2, double y2, double z2,
                 const Header& header) {
    return entity(110, header, {x1, y1, z1, x2, y2, z2});
}

std::string matrix(std::initializer_list<double> twelve, const Header& header) {
    std::vector<Value> values;
    for (double v : twelve) {
        values.emplace_back(v);
    }
    return entity(124, header, values);
}

std::string version3_preamble() {
    return std::string("<00") + "   " + "KORVAN INTERMEDIATE GRAPHICS 3-D MODEL FILE";
}

std::vector<std::uint8_t> model_file(std::string_view body, bool close) {
    std::string text = version3_preamble();
    text += body;
    if (close) {
        text += ">";
    }
    return {text.begin(), text.end()};
}

} // namespace m3dtest
