// Date and time fields: the field's format is filled with the local date and time, and the
// text is put back in front of the input to be laid out as ordinary characters.
#include <cstdint>
#include <cstring>

#include "document/document.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace {

// Longest format that is kept: once 30 codes are stored, tt_DTF stops reading and leaves the rest
// of the tag to skip_to_tag_end.
constexpr int kFormatLength = 30;
constexpr int kFieldSize = 100;
// Room kept free before each code: the longest name, or a padded five-digit number.
constexpr int kCodeRoom = 9;

// Indexed by month minus 1. The first three letters of each name also serve as its abbreviation.
constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Appends to a buffer owned by the caller and checks no bounds: the caller must make sure of the
// room before each code and write the terminator itself.
class FieldText {
  public:
    FieldText(char* output, int target_page) : out_(output), target_page_(target_page) {}

    int length() const { return length_; }
    void put(char c) { out_[length_++] = c; }
    // A number below 10 gets the pad character first, when there is one.
    void number(int value, char pad) {
        // The value 7 gives "07" with pad '0', " 7" with a blank and plain "7" with pad 0.
        if (value < 10 && pad != 0) {
            put(pad);
        }
        length_ += put_decimal_digits(out_ + length_, value);
    }
    void two_digits(int value) {
        // Taking the tens modulo 10 keeps the result at two digits whatever the value: 5 gives
        // "05" and 123 gives "23".
        put(static_cast<char>('0' + value / 10 % 10));
        put(static_cast<char>('0' + value % 10));
    }
    void name(const char* text, bool abbreviated) {
        const int count = abbreviated ? 3 : static_cast<int>(std::strlen(text));
        for (int i = 0; i < count && text[i] != '\0'; ++i) {
            // The cast keeps bytes above 0x7F positive, so the comparison below can single them
            // out. Plain ASCII, and so each name in the tables above, is stored untranslated.
            int c = static_cast<unsigned char>(text[i]);
            if (c > 0x7F && target_page_ != 0) {
                c = translate_code_page_char(819, target_page_, c) & 0xFF;
            }
            put(static_cast<char>(c));
        }
    }

  private:
    char* out_;
    int target_page_;
    int length_ = 0;
};

} // namespace

// Writes no terminator and returns the number of digits, by which the caller moves on. A negative
// value is written as 0.
int put_decimal_digits(char* buffer, int value) {
    unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
    char digits[12];
    int count = 0;
    // Digits come out lowest first, 1987 as 7, 8, 9, 1, and are reversed below. Testing at the end
    // makes 0 yield one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = 0; i < count; ++i) {
        buffer[i] = digits[count - 1 - i];
    }
    return count;
}

// The stamp holds the weekday with Sunday as 0, years since 1980, month, day, hour and minute in
// its first six bytes; the last two are not read. A size of 0 or less leaves the output untouched,
// without even a terminator.
int format_date_time(const char* format, char* output, int size, const unsigned char stamp[8],
                     int /*locale*/, int target_page) {
    if (size <= 0) {
        return 0;
    }
    FieldText text(output, target_page);
    const int weekday = stamp[0];
    const int year = 1980 + stamp[1];
    const int month = stamp[2];
    const int day = stamp[3];
    const int hour = stamp[4];
    const int minute = stamp[5];
    char modifier = 0; // '%' or '$' before the code
    for (const char* p = format; *p != '\0'; ++p) {
        // With a size of 100 the last code may start at length 90; a nine-letter name then ends at
        // 99, which leaves the final byte for the terminator.
        if (text.length() + kCodeRoom >= size) {
            break;
        }
        const char code = *p;
        // Either modifier shortens names, and they differ in padding: on the 5th of March "%1"
        // gives "05", "$1" gives " 5", and both "%3" and "$3" give "Mar".
        const char pad = modifier == '%' ? '0' : (modifier == '$' ? ' ' : 0);
        const bool abbreviated = modifier != 0;
        switch (code) {
        case '%':
        case '$':
            modifier = code;
            // Skips the reset at the end of the loop, so the modifier lasts for exactly one code.
            // Of two modifiers in a row the second wins.
            continue;
        case '0':
            text.name(hour < 12 ? "am" : "pm", false);
            break;
        case '1':
            text.number(day, pad);
            break;
        case '2':
            text.number(month, pad);
            break;
        case '3':
            if (month >= 1 && month <= 12) {
                text.name(kMonths[month - 1], abbreviated);
            }
            break;
        case '4':
            text.number(year, 0);
            break;
        case '5':
            text.two_digits(year % 100);
            break;
        case '6':
            if (weekday >= 0 && weekday <= 6) {
                text.name(kWeekdays[weekday], abbreviated);
            }
            break;
        case '7':
            text.number(hour == 0 ? 12 : hour, pad);
            break;
        case '8':
            // Twelve-hour clock: 0 becomes 12, 12 stays and 13 becomes 1.
            text.number(hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour), pad);
            break;
        case '9':
            text.two_digits(minute);
            break;
        default:
            // Control characters never reach the field, so it can hold no tag.
            if (static_cast<unsigned char>(code) >= 32) {
                text.put(code);
            }
            break;
        }
        modifier = 0;
    }
    output[text.length()] = '\0';
    return 0;
}

int format_date_time_now(const char* format, char* output, int size) {
    unsigned char stamp[8];
    get_time_stamp_bytes(stamp);
    return format_date_time(format, output, size, stamp, 0, 0);
}

int tt_DTF() {
    char format[kFormatLength + 1];
    int length = 0;
    while (length < kFormatLength) {
        const int code = vantrel_get_hex() & 0xFF;
        if (code == 0) {
            break;
        }
        format[length++] = static_cast<char>(code);
    }
    format[length] = '\0';
    char field[kFieldSize];
    format_date_time_now(format, field, kFieldSize);
    // The rest of the tag must be gone before the text is put back, or this call would swallow the
    // text instead.
    skip_to_tag_end();
    // Last character first, so that the text is read next in its own order.
    for (int i = static_cast<int>(std::strlen(field)) - 1; i >= 0; --i) {
        stream_unget(static_cast<unsigned char>(field[i]));
    }
    return 0;
}
