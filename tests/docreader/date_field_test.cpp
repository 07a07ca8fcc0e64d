// Date and time fields: the formatter's codes, and the field tag putting its text in front
// of the input.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/docreader/tag_run.h"

namespace {

using namespace tagstream;
using doctest::TagCase;

// Weekday (0 Sunday), year - 1980, month, day, hour, minute, second, milliseconds.
struct Stamp {
    unsigned char bytes[8];
};
// Weekday 2 counts from Sunday as 0, and year byte 16 means 1980 + 16 = 1996.
constexpr Stamp tuesday_0907{{2, 16, 3, 5, 9, 7, 0, 0}};
constexpr Stamp tuesday_0030{{2, 16, 3, 5, 0, 30, 0, 0}};
constexpr Stamp tuesday_1305{{2, 16, 3, 5, 13, 5, 0, 0}};
constexpr Stamp noon{{2, 16, 3, 5, 12, 0, 0, 0}};
// Just the year varies: the weekday byte stays 6 whatever the date, so the formatter must name the
// day from that byte and not work it out. 2100 is stored as 120.
constexpr Stamp in_year(int year) {
    return Stamp{{6, static_cast<unsigned char>(year - 1980), 9, 30, 23, 59, 0, 0}};
}

std::string formatted(const std::string& format, const Stamp& stamp, int size = 100) {
    // Filled with X and read back up to the first zero byte, so the formatter has to end its text
    // itself, even for an empty format.
    std::vector<char> out(static_cast<std::size_t>(size), 'X');
    EXPECT_EQ(format_date_time(format.c_str(), out.data(), size, stamp.bytes, 0, 0), 0);
    return std::string(out.data());
}

TEST(DateFieldFormat, Codes) {
    struct Row {
        const char* format;
        Stamp stamp;
        const char* text;
    };
    // Digits are the codes and other printable characters are copied. A % pads a number with a
    // zero (05), a $ with a blank, and either one shortens a name (Mar). A prefix before a
    // non-code is used up: %/1 gives /5. Code 7 gives 13 where 8 gives 1, but both give 12 at half
    // past midnight. Bytes 1 and 31 vanish, while 0x82 passes. The split literal keeps the 2 out
    // of the hex escape.
    const std::vector<Row> rows = {
        {"%1.%2.5", tuesday_0907, "05.03.96"},
        {"1.2.4", tuesday_0907, "5.3.1996"},
        {"$3 1, 4", tuesday_0907, "Mar 5, 1996"},
        {"3", tuesday_0907, "March"},
        {"%3", tuesday_0907, "Mar"},
        {"%6", tuesday_0907, "Tue"},
        {"6", tuesday_0907, "Tuesday"},
        {"8:9 0", tuesday_0907, "9:07 am"},
        {"%8:9", tuesday_0907, "09:07"},
        {"$8", tuesday_0907, " 9"},
        {"7", tuesday_0907, "9"},
        {"%7", tuesday_0907, "09"},
        {"$1", tuesday_0907, " 5"},
        {"%1 1", tuesday_0907, "05 5"},
        {"%%1", tuesday_0907, "05"},
        {"%/1", tuesday_0907, "/5"},
        {"%4", tuesday_0907, "1996"},
        {"%5", tuesday_0907, "96"},
        {"7:9", tuesday_0030, "12:30"},
        {"0", tuesday_0030, "am"},
        {"8:9 0", tuesday_0030, "12:30 am"},
        {"8:9 0", tuesday_1305, "1:05 pm"},
        {"7", tuesday_1305, "13"},
        {"%7:%9", tuesday_1305, "13:05"},
        {"8 0", noon, "12 pm"},
        {"7", noon, "12"},
        {"5", in_year(1999), "99"},
        {"5", in_year(2000), "00"},
        {"5", in_year(2005), "05"},
        {"5", in_year(2099), "99"},
        {"5", in_year(2100), "00"},
        {"4", in_year(2005), "2005"},
        {"6, 3 1", in_year(2005), "Saturday, September 30"},
        {"%1/%2/4", in_year(2005), "30/09/2005"},
        {"a b.c", tuesday_0907, "a b.c"},
        {"1\x01\x1f"
         "2",
         tuesday_0907, "53"},
        {"\x82", tuesday_0907, "\x82"},
        {"", tuesday_0907, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(formatted(row.format, row.stamp), row.text) << row.format;
    }
}

// Before each code nine characters of room must be left: a full field stops short of its
// end, whatever the codes.
TEST(DateFieldFormat, AFullFieldStopsBeforeItsEnd) {
    const std::string thirty(30, '3');
    // Ten names take 90 of the 100 bytes, leaving just enough for nine characters and the closing
    // zero. The eleventh brings the text to 99, so the twelfth is not started.
    EXPECT_EQ(formatted(thirty, in_year(2005)), [] {
        std::string text;
        for (int i = 0; i < 11; ++i) {
            text += "September";
        }
        return text;
    }());
    // Saturday and the blank use 9 of 18 bytes. The second name would fit in the rest, but the
    // check asks for the full nine characters and the zero.
    EXPECT_EQ(formatted("6 6", in_year(2005), 18), "Saturday ");
    // Four digits would fit in 9 bytes too; the room asked for does not depend on the code.
    EXPECT_EQ(formatted("4", in_year(2005), 9), "");
}

TEST(DateFieldFormat, DecimalDigits) {
    for (const auto& [value, text] : std::vector<std::pair<int, std::string>>{
             {0, "0"}, {7, "7"}, {10, "10"}, {1996, "1996"}, {65535, "65535"}}) {
        char buffer[16] = {};
        // The count returned is the text's length, and the comparison below reads just that many
        // characters, so no closing zero is required of the function. Zero still gives one digit.
        EXPECT_EQ(put_decimal_digits(buffer, value), static_cast<int>(text.size()));
        EXPECT_EQ(std::string(buffer, text.size()), text);
    }
}

void clock_0907(unsigned char out[8]) {
    std::copy(tuesday_0907.bytes, tuesday_0907.bytes + 8, out);
}

// The field's format as tag parameters: one hex code a character.
std::string field(const std::string& format) {
    std::string params;
    for (unsigned char c : format) {
        // The separator goes between codes and not before the first, so tag receives the whole
        // list as one string.
        params += (params.empty() ? "" : std::string(1, us)) + hex(c);
    }
    return tag("DTF", {params});
}

class DateFieldTest : public doctest::TagRunTest {
  protected:
    // Set in the constructor, so the clock is fixed before a case's input is read.
    DateFieldTest() { ds().files.time_source = clock_0907; }
};

TEST_F(DateFieldTest, TheFieldIsReadAsText) {
    // One code more than the field takes: the case below expects 30 fives from these 31 ones.
    const std::string long_format(31, '1');
    const std::vector<TagCase> cases = {
        {"a date", "on " + field("%1.%2.5") + "!", {"text(on 05.03.96!)"}},
        {"a time", field("8:9 0"), {"text(9:07 am)"}},
        {"names", field("6, $3 1") + tag("HNL"), {"text(Tuesday, Mar 5)", "new_line"}},
        {"no parameters: nothing, the tag consumed", "a" + tag("DTF") + "b", {"text(ab)"}},
        {"a 0 ends the format",
         tag("DTF", {hex('1'), "0", hex('2')}, final_us) + "x",
         {"text(5x)"}},
        {"a control character disappears",
         tag("DTF", {hex('1'), "1", hex('2')}) + "x",
         {"text(53x)"}},
        {"at most 30 codes", field(long_format), {"text(" + std::string(30, '5') + ")"}},
        {"the field's text ends a word", field("4") + tag("SNL") + "x", {"text(1996 x)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

} // namespace
