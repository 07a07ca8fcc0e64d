// Builds tagged document streams for tests: a tag from its name and parameters, with the
// separators placed by the builder, so that no test spells bytes as escapes.
//
//   using namespace tagstream;
//   std::string doc = tag("SPF", {"0", "0", "10", "1", "240"}) + "Hello" + tag("HNL");
//   std::string odd = tag("HFX", {"11"}, final_us) + raw({esc, 'A'});
//
// A tag is ESC GS, the name, the parameters separated by US, then RS; with final_us the
// last parameter is ended by US too (a final hex or char parameter of 0 needs it).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tagstream {

inline constexpr char esc = 0x1B;
inline constexpr char gs = 0x1D;
inline constexpr char rs = 0x1E;
inline constexpr char us = 0x1F;

inline constexpr bool final_us = true;

std::string tag(std::string_view name, std::initializer_list<std::string> parameters = {},
                bool us_before_rs = false);
// Bytes as they are, for malformed streams.
std::string raw(std::initializer_list<int> bytes);
// A hex parameter of the value (capital digits).
std::string hex(unsigned value);

} // namespace tagstream
