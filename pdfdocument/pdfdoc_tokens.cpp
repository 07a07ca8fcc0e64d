// The token writers of the PDF document writer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pdfdocument/pdfdocument.h"
#include "runtime/number_text.h"

// Turns numbers, strings, names and structural marks into PDF syntax and appends the bytes to
// whichever sink the caller passes. The writers keep no state between calls, so the order of calls
// alone decides the syntax: callers pair each opening mark with its closing one and put in the
// spaces and line ends that separate tokens. Numbers are formatted in a local buffer first, and
// the composite writers are built from the simpler ones.
void pdfdoc_put_byte(OutputSink& target, int byte) {
    target.put(static_cast<std::uint8_t>(byte));
}

void pdfdoc_put_int(OutputSink& target, std::int64_t value) {
    char text[kNumberTextMax];
    target.put(text, format_int_text(value, text));
}

void pdfdoc_put_real(OutputSink& target, double value) {
    // The writers pass colour components only; anything else that is not a number of
    // sensible size is written as 0.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        value = 0.0;
    // The cast cuts toward zero instead of rounding, so 0.9999 becomes 999 and prints as ".999".
    // The limit of 1e15 above keeps the product within 64 bits.
    const auto thousandths = static_cast<std::int64_t>(value * 1000.0);
    const std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
    char text[kNumberTextMax];
    std::size_t n = 0;
    // The sign comes from the scaled value, so -0.0004, which scales to 0, prints as ".000"
    // without a minus.
    if (thousandths < 0)
        text[n++] = '-';
    if (magnitude / 1000 != 0)
        n += format_int_text(magnitude / 1000, text + n);
    text[n++] = '.';
    // Padding keeps the zeros after the point: 1.05 leaves a remainder of 50, which must print as
    // "050".
    n += format_padded_int_text(magnitude % 1000, 3, text + n);
    target.put(text, n);
}

void pdfdoc_put_padded_int(OutputSink& target, std::int64_t value, int width) {
    char text[kNumberTextMax];
    const std::size_t n = format_padded_int_text(value, width, text);
    // A negative width counts as 0 and writes nothing. Text that is too long loses its leading
    // characters: 12345 at width 3 gives "345".
    const auto keep = static_cast<std::size_t>(width < 0 ? 0 : width);
    if (n > keep)
        target.put(text + (n - keep), keep);
    else
        target.put(text, n);
}

namespace {

// How a string literal writes a byte: as it is (0), as an octal escape (1), or as a
// backslash and the character given.
constexpr std::array<char, 256> kStringEscapes = [] {
    std::array<char, 256> escapes{};
    for (int c = 0; c < 256; ++c) {
        // The markers 0 and 1 can't clash with an escape character, since those are all printable.
        char escape = c >= 32 && c <= 127 ? 0 : 1;
        switch (c) {
        case '\b':
            escape = 'b';
            break;
        case '\n':
            escape = 'n';
            break;
        case '\f':
            escape = 'f';
            break;
        case '\r':
            escape = 'r';
            break;
        case '(':
        case ')':
        case '\\':
            escape = static_cast<char>(c);
            break;
        default:
            break;
        }
        escapes[static_cast<std::size_t>(c)] = escape;
    }
    return escapes;
}();

} // namespace

void pdfdoc_put_string(OutputSink& target, const unsigned char* text, std::size_t length) {
    target.put(std::uint8_t{'('});
    // Each byte takes at most an octal escape's four.
    target.put_mapped<4>(text, length, [](unsigned char c, std::uint8_t* p) {
        const char escape = kStringEscapes[c];
        if (escape == 0) {
            *p = c;
            return p + 1;
        }
        p[0] = '\\';
        if (escape != 1) {
            p[1] = static_cast<std::uint8_t>(escape);
            return p + 2;
        }
        // Three digits are written even for small values, so a digit that follows in the text
        // can't be read as part of the escape. Byte 233 gives 3, 5, 1, hence "\351".
        p[1] = static_cast<std::uint8_t>('0' + (c >> 6));
        p[2] = static_cast<std::uint8_t>('0' + ((c >> 3) & 7));
        p[3] = static_cast<std::uint8_t>('0' + (c & 7));
        return p + 4;
    });
    target.put(std::uint8_t{')'});
}

void pdfdoc_put_font_name(OutputSink& target, int number) {
    target.put(std::string_view("/F"));
    pdfdoc_put_int(target, number);
}

void pdfdoc_put_token(OutputSink& target, std::string_view token) {
    target.put(token);
}

void pdfdoc_put_space(OutputSink& target) {
    target.put(std::uint8_t{' '});
}

void pdfdoc_put_crlf(OutputSink& target) {
    target.put(std::string_view("\r\n"));
}

void pdfdoc_put_line(OutputSink& target, std::string_view line) {
    // A line that would not fit one reservation together with its two end bytes goes out in
    // separate puts.
    if (line.size() > OutputSink::kMaxReserve - 2) {
        target.put(line);
        pdfdoc_put_crlf(target);
        return;
    }
    // The line and its end in one piece.
    std::uint8_t* const p = target.reserve(line.size() + 2);
    std::memcpy(p, line.data(), line.size());
    p[line.size()] = '\r';
    p[line.size() + 1] = '\n';
    // The committed count must match the bytes filled in above, line end included.
    target.commit(line.size() + 2);
}

void pdfdoc_begin_dict(OutputSink& target) {
    target.put(std::string_view("<<"));
}

void pdfdoc_end_dict(OutputSink& target) {
    target.put(std::string_view(">>"));
}

void pdfdoc_begin_array(OutputSink& target) {
    target.put(std::uint8_t{'['});
}

void pdfdoc_end_array(OutputSink& target) {
    target.put(std::uint8_t{']'});
}

void pdfdoc_put_reference(OutputSink& target, int number) {
    // The generation number is fixed at 0, so only the object number varies.
    pdfdoc_put_int(target, number);
    target.put(std::string_view(" 0 R"));
}

void pdfdoc_end_object(OutputSink& target) {
    pdfdoc_put_line(target, "endobj");
}
