// The token writers of the PDF document writer.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "pdfdocument/pdfdocument.h"
#include "runtime/number_text.h"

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
    const auto thousandths = static_cast<std::int64_t>(value * 1000.0);
    const std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
    char text[kNumberTextMax];
    std::size_t n = 0;
    if (thousandths < 0)
        text[n++] = '-';
    if (magnitude / 1000 != 0)
        n += format_int_text(magnitude / 1000, text + n);
    text[n++] = '.';
    n += format_padded_int_text(magnitude % 1000, 3, text + n);
    target.put(text, n);
}

void pdfdoc_put_padded_int(OutputSink& target, std::int64_t value, int width) {
    char text[kNumberTextMax];
    const std::size_t n = format_padded_int_text(value, width, text);
    const auto keep = static_cast<std::size_t>(width < 0 ? 0 : width);
    if (n > keep)
        target.put(text + (n - keep), keep);
    else
        target.put(text, n);
}

void pdfdoc_put_string(OutputSink& target, const unsigned char* text, std::size_t length) {
    target.put(std::uint8_t{'('});
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        switch (c) {
        case '\b':
            target.put(std::string_view("\\b"));
            continue;
        case '\n':
            target.put(std::string_view("\\n"));
            continue;
        case '\f':
            target.put(std::string_view("\\f"));
            continue;
        case '\r':
            target.put(std::string_view("\\r"));
            continue;
        case '(':
        case ')':
        case '\\':
            target.put(std::uint8_t{'\\'});
            target.put(c);
            continue;
        default:
            break;
        }
        if (c >= 32 && c <= 127) {
            target.put(c);
        } else {
            const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                                   static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            target.put(octal, 4);
        }
    }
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
    target.put(line);
    pdfdoc_put_crlf(target);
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
    pdfdoc_put_int(target, number);
    target.put(std::string_view(" 0 R"));
}

void pdfdoc_end_object(OutputSink& target) {
    pdfdoc_put_line(target, "endobj");
}
