/*
 * Builds the bytes of test streams by plain appending: names and parameters go in unchecked and
 * unescaped, so malformed tags can be built as easily as good ones.
 */
#include "tests/support/tag_stream.h"

namespace tagstream {

std::string tag(std::string_view name, std::initializer_list<std::string> parameters,
                bool us_before_rs) {
    std::string bytes{esc, gs};
    bytes += name;
    bool first = true;
    for (const std::string& parameter : parameters) {
        if (!first) {
            bytes += us;
        }
        bytes += parameter;
        first = false;
    }
    if (us_before_rs && parameters.size() > 0) {
        bytes += us;
    }
    bytes += rs;
    return bytes;
}

std::string raw(std::initializer_list<int> bytes) {
    std::string out;
    for (int byte : bytes) {
        out += static_cast<char>(byte);
    }
    return out;
}

// Digits come out lowest first and are inserted at the front, so 240 gives "0", then "F0"; the
// do-while makes 0 yield "0", not an empty string.
std::string hex(unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return out;
}

} // namespace tagstream
