// The token writers of the document page writers.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "document/code_page.h"
#include "postscript/doc_filter.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"

namespace {

constexpr std::size_t kPageSinkCapacity = 4096;
constexpr int kCodePage850 = 850;
constexpr int kCodePageLatin1 = 8591;

// All page buffers share one sink, which is open on one virtual stream at a time. Asking for
// another page closes the sink and reopens it there, so a reference obtained for one page must not
// be kept across a call for a different page. The output file has its own sink, and using it does
// not disturb the page sink.
OutputSink& sink_for(int target) {
    DocFilterState& d = doc_filter_state();
    if (target == -1)
        return d.output;
    if (d.page_slot != target) {
        d.page.close();
        d.page.open_vstream(target, kPageSinkCapacity);
        d.page_slot = target;
    }
    return d.page;
}

// Filled on first use and then kept in the filter state. An entry is 1 to 255, or -1 where the
// character has no usable counterpart.
const std::array<std::int16_t, 256>& latin1_table() {
    DocFilterState& d = doc_filter_state();
    if (!d.latin1_ready) {
        for (int byte = 0; byte < 256; ++byte) {
            const int code = translate_code_page_char(kCodePage850, kCodePageLatin1, byte);
            // 0 is "nothing in the target page"; a code past one byte would read as another
            // byte and a stray digit.
            d.latin1[static_cast<std::size_t>(byte)] =
                static_cast<std::int16_t>(code >= 1 && code <= 255 ? code : -1);
        }
        d.latin1_ready = true;
    }
    return d.latin1;
}

// How a string literal writes a byte: as it is, as the escape of itself, or (outside 32 to
// 126) as the escape of its ISO 8859-1 character in Latin text and of itself otherwise.
enum class StringByte : std::uint8_t { plain, escaped, foreign };

// Parentheses and the backslash are printable but have a meaning inside a PostScript string, so
// they are escaped. Codes 8, 10, 12 and 13 are escaped too, and being "escaped" and not "foreign"
// they keep their own value even in Latin text.
constexpr std::array<StringByte, 256> kStringBytes = [] {
    std::array<StringByte, 256> kinds{};
    for (int byte = 0; byte < 256; ++byte) {
        StringByte kind = byte >= 32 && byte <= 126 ? StringByte::plain : StringByte::foreign;
        switch (byte) {
        case '(':
        case ')':
        case '\\':
        case 8:
        case 10:
        case 12:
        case 13:
            kind = StringByte::escaped;
            break;
        default:
            break;
        }
        kinds[static_cast<std::size_t>(byte)] = kind;
    }
    return kinds;
}();

} // namespace

OutputSink& driver_sink(int target) {
    return sink_for(target);
}

int ps_put_byte(int byte, int target) {
    sink_for(target).put(static_cast<std::uint8_t>(byte));
    return 0;
}

// Bytes still held in the page sink are not in the stream yet, so the sink is flushed before the
// stream is read.
int driver_get_byte(int target) {
    if (target == -1)
        return stream_get();
    DocFilterState& d = doc_filter_state();
    if (d.page_slot == target)
        d.page.flush();
    return vstream_read(target);
}

int driver_put_space(int target) {
    return ps_put_byte(' ', target);
}

int driver_put_crlf(int target) {
    sink_for(target).put("\r\n", 2);
    return 0;
}

int driver_put_int(int target, std::int64_t value) {
    char text[kNumberTextMax];
    sink_for(target).put(text, format_int_text(value, text));
    return 0;
}

// Writes three decimals, cut off and not rounded: -2.0456 becomes 2045 thousandths and is written
// as -2.045.
int ps_put_fixed(int target, double value) {
    // NaN and the infinities have no number text, so they are written as 0.000.
    if (!std::isfinite(value))
        value = 0;
    // Far beyond any length a page holds, and within the integers.
    const double thousandths = std::fmin(std::fabs(value) * 1000.0, 9.0e18);
    const auto n = static_cast<std::int64_t>(thousandths);
    OutputSink& sink = sink_for(target);
    char text[kNumberTextMax];
    // The sign is written separately because the whole part alone would lose it: -0.5 has the
    // whole part 0.
    if (value < 0)
        sink.put('-');
    sink.put(text, format_int_text(n / 1000, text));
    sink.put('.');
    // The remainder needs its leading zeros; 45 thousandths must read .045 and not .45.
    sink.put(text, format_padded_int_text(n % 1000, 3, text));
    return 0;
}

// An empty string ends the list just as a null pointer does, so an empty entry cannot be used for
// a blank line.
int ps_put_lines(int target, const char* const* list) {
    OutputSink& sink = sink_for(target);
    for (; *list != nullptr && **list != '\0'; ++list) {
        sink.put(std::string_view(*list));
        sink.put("\r\n", 2);
    }
    return 0;
}

int ps_open_bracket(int target) {
    return driver_put_token(target, "[ ");
}

int ps_close_bracket(int target) {
    return driver_put_token(target, " ]");
}

// A dash of 0 leaves the array empty, which PostScript draws as a solid line. Otherwise the dash
// and the gap have the same length: width 20 with dash 60 writes a 60 60 array and offset 0 for
// setdash, then 20 setlinewidth.
int ps_set_dash(int target, int width, int dash) {
    ps_open_bracket(target);
    if (dash != 0) {
        driver_put_space(target);
        driver_put_int(target, dash);
        driver_put_space(target);
        driver_put_int(target, dash);
        driver_put_space(target);
    }
    ps_close_bracket(target);
    driver_put_token(target, " 0 setdash");
    driver_put_crlf(target);
    driver_put_int(target, width);
    driver_put_token(target, " setlinewidth");
    driver_put_crlf(target);
    return 0;
}

int ps_put_string(int target, const unsigned char* text, std::size_t length, bool latin) {
    return ps_put_string(sink_for(target), text, length, latin);
}

// Byte 130 is an e with acute accent in code page 850. In Latin text the table turns it into 233,
// written as \351; otherwise it stays 130 and is written as \202, for the font's own encoding to
// interpret.
int ps_put_string(OutputSink& sink, const unsigned char* text, std::size_t length, bool latin) {
    const std::array<std::int16_t, 256>& latin1 = latin1_table();
    sink.put('(');
    // Each byte takes at most an escape's four.
    sink.put_mapped<4>(text, length, [&latin1, latin](unsigned char byte, std::uint8_t* p) {
        const StringByte kind = kStringBytes[byte];
        if (kind == StringByte::plain) {
            *p = byte;
            return p + 1;
        }
        int escaped = byte;
        if (kind == StringByte::foreign && latin) {
            escaped = latin1[byte];
            // A character without a counterpart becomes a space, so the string still shows one
            // character for each input byte.
            if (escaped <= 0) {
                *p = ' ';
                return p + 1;
            }
        }
        // All three octal digits are written, as in \010 for byte 8, so that a digit following in
        // the text is not taken as part of the escape.
        p[0] = '\\';
        octal_digits(escaped, reinterpret_cast<char*>(p + 1));
        return p + 4;
    });
    sink.put(')');
    return 0;
}

// Writes the low nine bits as exactly three digits and adds no NUL.
void octal_digits(int value, char out[3]) {
    const auto v = static_cast<unsigned>(value);
    out[0] = static_cast<char>('0' + ((v >> 6) & 7));
    out[1] = static_cast<char>('0' + ((v >> 3) & 7));
    out[2] = static_cast<char>('0' + (v & 7));
}

int driver_put_name(int target, std::string_view name) {
    OutputSink& sink = sink_for(target);
    sink.put('/');
    sink.put(name);
    return 0;
}

int driver_put_token(int target, std::string_view token) {
    sink_for(target).put(token);
    return 0;
}

std::int64_t absolute_value(std::int64_t value) {
    // The most negative value has no positive counterpart.
    if (value == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return value < 0 ? -value : value;
}

// Closes the page sink if it is open on this target and forgets the slot, so the next write to
// that page opens it afresh. Any other page was already closed when the sink moved on, and the
// output file is left alone.
void doc_end_target(int target) {
    DocFilterState& d = doc_filter_state();
    if (target != -1 && d.page_slot == target) {
        d.page.close();
        d.page_slot = -1;
    }
}
