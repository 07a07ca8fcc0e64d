// Builds 3-D entity streams for tests: entity type, header and values in, stream bytes
// out. Written from the stream's rules, independent of the converter's readers.
//
//   using namespace m3dtest;
//   std::string body = global_settings(1, 10, 0.0001, 1, 8, 0.016) +
//                      entity(110, Header{}, {0, 0, 0, 2, 1, 0});
//   std::vector<std::uint8_t> file = model_file(body);   // preamble, body, closing '>'
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace m3dtest {

struct Header {
    int form = 0;
    int attribute = 0;
    int blank = 0;
    int colour = 1;
    int font = 1;
    int weight = 1;
    int inheritance = 1;
};

// One parameter as it stands in the stream (without its delimiter).
struct Value {
    Value(double v);
    Value(int v);
    static Value text(std::string_view raw);     // as given, e.g. "1 000" or ""
    static Value counted(std::string_view text); // 5Hhello
    std::string written;
};

// "<type," header tokens each ended by ',', the values each ended by ',', the last by
// '>'; members, when given, stand before that '>'. Without values or members the last
// header token is ended by the '>'.
std::string entity(int type, const Header& header, std::initializer_list<Value> values,
                   std::string_view members = {});
std::string entity(int type, const Header& header, const std::vector<Value>& values,
                   std::string_view members = {});
// An entity without a header (Global Settings, Annotation, Geometry).
std::string entity_without_header(int type, const std::vector<Value>& values,
                                  std::string_view members = {});
std::string global_settings(double units, double extent, double tolerance, double scale,
                            double graduations, double max_width);
std::string line(double x1, double y1, double z1, double x2, double y2, double z2,
                 const Header& header = {});
// A 124 with the rows (R11 R12 R13 T1), (R21 ...), (R31 ...).
std::string matrix(std::initializer_list<double> twelve, const Header& header = {});

// The version-3 preamble, the body and the closing '>' (when close is set).
std::vector<std::uint8_t> model_file(std::string_view body, bool close = true);
// The preamble alone.
std::string version3_preamble();

} // namespace m3dtest

namespace m3dtest {

// A model with an entity of every type the converter draws or groups by (settings first).
// Where things are, in model units: a quadratic B-spline from (0, 3) over (2, 5) to (4, 3);
// a leader with a solid arrowhead at (6, 1), 0.5 long and 0.3 wide, running to (9, 1); the
// note "Hello3D" at (0, -1); everything else at x from 10 to 14 or below y = -1.5.
std::string every_entity_body();

} // namespace m3dtest
