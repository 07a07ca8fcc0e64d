/*
 * Builds a text model stream for tests by joining strings, with no check on whether types and
 * parameters fit together. Each Value already holds its finished token, so entity() and
 * entity_without_header() only add delimiters and brackets, and the named builders are thin calls
 * to those two. An entity placed inside another is passed as ready-made text through members.
 * model_file() puts the preamble before a body and turns the result into bytes, while
 * every_entity_body() chains the builders into one large sample.
 */
#include "tests/support/entity_stream_builder.h"

#include <cstdio>
#include <string_view>

namespace m3dtest {

namespace {

// Seventeen significant digits let a binary64 value survive the trip through text, so 0.2 is
// written as 0.20000000000000001 and 1.0 as plain 1. The longest result has 24 characters, well
// within the buffer.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string header_text(const Header& h) {
    std::string out;
    // The order of this list is the order in the stream. A default Header gives "0,0,0,1,1,1,1,"
    // and callers rely on the trailing comma.
    for (int v : {h.form, h.attribute, h.blank, h.colour, h.font, h.weight, h.inheritance}) {
        out += std::to_string(v) + ",";
    }
    return out;
}

// Values 1 and 2 give "1,2>", and with members M they give "1,2,M>". With neither, only ">" is
// left.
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
    // The 0 only satisfies the constructor; its token is replaced on the next line.
    Value v(0);
    v.written = std::string(raw);
    return v;
}

Value Value::counted(std::string_view text) {
    Value v(0);
    // The prefix counts bytes, so ORANGE becomes 6HORANGE.
    v.written = std::to_string(text.size()) + "H" + std::string(text);
    return v;
}

std::string entity(int type, const Header& header, std::initializer_list<Value> values,
                   std::string_view members) {
    // The explicit vector selects the other overload; passing the list on as it is would call this
    // function again without end.
    return entity(type, header, std::vector<Value>(values), members);
}

std::string entity(int type, const Header& header, const std::vector<Value>& values,
                   std::string_view members) {
    std::string out = "<" + std::to_string(type) + "," + header_text(header);
    // With members but no values the header's comma must stay, because it separates the header
    // from the first member.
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
    // The number of values is not checked: a list of another length is written as it stands.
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
    // This '>' ends the bracket that the preamble opens with "<00". Without it the stream stays
    // open, for tests of unfinished input.
    if (close) {
        text += ">";
    }
    return {text.begin(), text.end()};
}

} // namespace m3dtest

namespace m3dtest {

std::string every_entity_body() {
    const Header plain{};
    // The probed curve and leader get the heaviest pen.
    Header heavy;
    heavy.weight = 8;
    // Copied after the weight is set, so the leader has weight 8 as well as form 3.
    Header solid = heavy;
    solid.form = 3;
    Header witness;
    witness.form = 20;
    Header bezier;
    bezier.form = 13;
    Header associativity;
    associativity.form = 3;
    Header from_definition;
    from_definition.colour = -1;
    auto note = [](const char* text, double x, double y) {
        return entity(212, Header{},
                      {1, static_cast<int>(std::string_view(text).size()), 1.0, 0.2, 2, 0, 0, 0, 0,
                       x, y, 0, Value::counted(text)});
    };
    std::vector<Value> surface = {1, 1, 1, 1, 0.0, 1.0, 0.0, 1.0};
    for (int c = 0; c < 48; ++c) {
        // x = 10 + s, y = -4 + t, z = 0.
        surface.emplace_back(c == 0 ? 10.0 : c == 1 ? 1.0 : c == 16 ? -4.0 : c == 20 ? 1.0 : 0.0);
    }
    std::vector<Value> spline_curve = {3, 3, 3, 1, 0.0, 1.0};
    for (double start : {10.0, 11.0}) {
        for (double v : {start, 0.0, 0.0, 0.0, -3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}) {
            spline_curve.emplace_back(v);
        }
    }
    // The final '>' has no '<' of its own from entity(), which already closes what it opens. The
    // same holds for the lone '>' after the groups further down; they are part of the stream and
    // must stay.
    const std::string view = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) +
                             entity(410, plain, {1.0}) + entity(4040, plain, {0, 0}) + ">";
    std::string body = global_settings(1, 10, 0.0001, 1, 8, 0.016);
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots, here 0 0 0 1 1 1, followed by
    // three weights of 1 and then the points. Adding a point means changing all of these and the
    // leading count.
    body += entity(126, heavy,
                   {2,   2,   0,   0,   0,   0,   0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                    0.0, 3.0, 0.0, 2.0, 5.0, 0.0, 4.0, 3.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0});
    body += entity(214, solid, {1.0, 0.5, 0.3, 0.0, 6.0, 1.0, 9.0, 1.0});
    body += note("Hello3D", 0, -1);
    body += entity(106, plain, {1, 3, 0.0, 10.0, -2.0, 11.0, -2.0, 11.0, -1.5});
    body += entity(106, witness, {2, 2, 12.0, -2.0, 0.0, 13.0, -2.0, 0.0});
    // In the 106 entities the first value sets the numbers per point and the second counts the
    // points: 1 goes with pairs after one shared number, 2 with triples, 3 with groups of six.
    body += entity(106, bezier, {3, 4,    10.0, -3.0, 0.0, 0, 0, 1,    10.5, -2.5, 0.0, 0, 0,
                                 1, 12.0, -3.0, 0.0,  0,   0, 1, 11.5, -2.5, 0.0,  0,   0, 1});
    body += entity(112, plain, spline_curve);
    body += entity(114, plain, surface);
    body += entity(202, plain, {0, 0, 0, 12.0, 2.0, 1.0, 0, 0}) +
            entity(214, Header{}, {1.0, 0.2, 0.1, 0.0, 13.0, 2.0, 12.0, 3.0}) + ">";
    body += entity(216, plain, {0, 0, 0}) + note("42", 12, 4) +
            entity(106, witness, {2, 2, 12.0, 3.5, 0.0, 12.0, 4.5, 0.0}) +
            entity(214, Header{1}, {1.0, 0.2, 0.1, 0.0, 10.0, 4.0, 11.0, 4.0}) +
            entity(214, Header{2}, {1.0, 0.2, 0.1, 0.0, 14.0, 4.0, 13.0, 4.0}) + ">";
    for (int type : {206, 210, 218, 220, 222, 228}) {
        body += entity(type, plain, {0}) + line(10, -5, 0, 14, -5, 0) + ">";
    }
    // The view goes in as members and so stands before the closing '>' of the 402, while the line
    // follows after it.
    body += entity(402, associativity, {}, view) + line(10, -6, 0, 14, -6, 0);
    body += entity(314, plain, {100, 50, 0, Value::counted("ORANGE")}) +
            line(10, -7, 0, 14, -7, 0, from_definition);
    body += entity(122, plain, {1, 0, 0, 1}) + line(10, -8, 0, 14, -8, 0);
    body += entity(304, plain, {1, 2});
    body += entity(110, plain, {10, 5, 0, 14, 5, 0}) +
            entity(100, plain, {0, 12, 6, 13, 6, 13, 6}) +
            entity(104, Header{1}, {1, 0, 4, -24, -56, 339, 0, 13, 7, 13, 7}) +
            entity(116, plain, {10, 7, 0});
    body += entity(408, plain, {0, 0, 0, 1}) + entity(102, plain, {1}) +
            line(10, -9, 0, 14, -9, 0) + ">>";
    body += entity(404, plain, {}, view) + line(10, -10, 0, 14, -10, 0);
    // The inner entity is nested through members, which gives "<2000,<0,0,0,0,1,1,1,1,1>>".
    body += entity_without_header(2000, {}, entity(0, plain, {1})) +
            entity_without_header(3000, {}, entity(108, plain, {0, 0, 1, 0, 0}));
    return body;
}

} // namespace m3dtest
