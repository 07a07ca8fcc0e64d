// The PostScript token writers, into the output file's sink and into a page buffer, and
// the paper options.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "postscript/postscript.h"
#include "runtime/runtime.h"
#include "tests/runtime/runtime_fixture.h"

namespace {

// Redirects the filter's output file into a vector, so each test can run a writer against both
// kinds of target and compare the exact bytes. Every expectation goes through one helper, which
// keeps the two paths in step.
class PsTokens : public rt::RuntimeTest {
  protected:
    PsTokens() { doc_filter_state().output.open_memory(file); }

    // What a writer puts to each target: the output file (-1) and a page buffer.
    template <typename Write> void expect_bytes(const std::string& expected, Write write) {
        // The vector lives for the whole test and cases run in a loop, so without this the bytes
        // of earlier cases would precede the new ones.
        file.clear();
        write(-1);
        // Bytes may still sit in the sink's buffer; the comparison is valid only after they have
        // reached the vector.
        doc_filter_state().output.flush();
        EXPECT_EQ(std::string(file.begin(), file.end()), expected) << "to the output file";

        const int page = vstream_create(1023);
        // A fatal assertion here leaves only this helper; the calling test goes on with its next
        // case.
        ASSERT_NE(page, -1);
        write(page);
        std::string read;
        // Reading starts straight after the write with no flush, so bytes still pending for the
        // page must be readable too. The variable is an int because -1 marks the end and must stay
        // distinct from byte 255.
        for (int byte = driver_get_byte(page); byte != -1; byte = driver_get_byte(page))
            read.push_back(static_cast<char>(byte));
        // The target is ended while its stream still exists, and only then is the stream deleted.
        doc_end_target(page);
        vstream_delete(page);
        EXPECT_EQ(read, expected) << "to a page buffer";
    }

    std::vector<std::uint8_t> file;
};

TEST_F(PsTokens, Integers) {
    // The smallest 64-bit value is the hard case: it has no positive counterpart, so a writer that
    // simply negates it would overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {-5, "-5"},
        {720, "720"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    };
    for (const auto& c : cases) {
        expect_bytes(c.second, [&](int target) { driver_put_int(target, c.first); });
    }
    // The magnitude saturates: the smallest value gives the largest one, which is one short of the
    // true magnitude.
    EXPECT_EQ(absolute_value(-3), 3);
    EXPECT_EQ(absolute_value(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::max());
}

TEST_F(PsTokens, FixedPointNumbers) {
    // Three decimals are always written, and a small negative keeps its sign as -0.000. Huge
    // values are capped at 9e15, whose thousandths, 9e18, still fit in 64 signed bits (about
    // 9.22e18). NaN and infinity become zero, since PostScript has no number token for them.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.500"},
        {12.25, "12.250"},
        {1, "1.000"},
        {-1.5, "-1.500"},
        {0.0004, "0.000"},
        {-0.0004, "-0.000"},
        {255.0 / 255.0, "1.000"},
        {576.0 / 612.0, "0.941"},
        {-612.0, "-612.000"},
        {0, "0.000"},
        {3.0e6, "3000000.000"}, // past what 32 bits of thousandths hold
        {1.0e30, "9000000000000000.000"},
        {std::nan(""), "0.000"},
        {std::numeric_limits<double>::infinity(), "0.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        expect_bytes(c.second, [&](int target) { ps_put_fixed(target, c.first); });
    }
}

// The text n times over.
std::string times(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += text;
    return all;
}

TEST_F(PsTokens, Strings) {
    struct Case {
        std::string text;
        bool latin;
        std::string written;
    };
    // Parentheses, backslashes, control bytes and bytes from 0x80 up come out as three-digit octal
    // escapes. With latin set, a byte is mapped first: 0x82 becomes 0xE9, written \351; without it
    // the same byte is \202. The first long case writes 700 * 9 + 2 = 6302 bytes. Its literal is
    // split after \x82 because the following "a" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"ab(c)", true, "(ab\\050c\\051)"},
        {"back\\slash", true, "(back\\134slash)"},
        {std::string("\x08\x0A\x0C\x0D", 4), true, "(\\010\\012\\014\\015)"},
        // Text cannot close its string and run an operator.
        {") show (x", true, "(\\051 show \\050x)"},
        {") showpage quit (", false, "(\\051 showpage quit \\050)"},
        {"\x82t\x82", true, "(\\351t\\351)"}, // e acute
        {"\x81\x8E\xE1", true, "(\\374\\304\\337)"},
        {"\xB0\xDB", true, "(  )"}, // shades and blocks have no ISO 8859-1 character
        {"~ !", true, "(~ !)"},
        {std::string(1, '\0'), true, "( )"},
        // Symbol and ZapfDingbats take the bytes as they are.
        {"\x82\xE0\x01", false, "(\\202\\340\\001)"},
        {"abc", false, "(abc)"},
        {"", true, "()"},
        // Longer than the page sink's buffer, escapes and plain bytes taking turns.
        {times("(\x82"
               "a",
               700),
         true, "(" + times("\\050\\351a", 700) + ")"},
        {times("\x01)", 700), false, "(" + times("\\001\\051", 700) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        expect_bytes(c.written, [&](int target) {
            // Pointer and size are passed separately so that the case holding a zero byte is not
            // cut short.
            ps_put_string(target, reinterpret_cast<const unsigned char*>(c.text.data()),
                          c.text.size(), c.latin);
        });
    }
}

TEST_F(PsTokens, DashLinesNamesAndLists) {
    // The second argument is the line width and the third the dash length, used for both the mark
    // and the gap. A length of 0 leaves the array empty, which PostScript draws as a solid line.
    expect_bytes("[  6 6  ] 0 setdash\r\n1 setlinewidth\r\n",
                 [](int target) { ps_set_dash(target, 1, 6); });
    expect_bytes("[  ] 0 setdash\r\n0 setlinewidth\r\n",
                 [](int target) { ps_set_dash(target, 0, 0); });
    expect_bytes("[  3 3  ] 0 setdash\r\n1 setlinewidth\r\n",
                 [](int target) { ps_set_dash(target, 1, 3); });
    expect_bytes("[  ]", [](int target) {
        // With nothing between them, the two blanks can come only from the bracket writers
        // themselves.
        ps_open_bracket(target);
        ps_close_bracket(target);
    });
    expect_bytes("/ISOTimes-Roman findfont", [](int target) {
        // The name writer adds the slash, but no writer here adds a separator, so the space has to
        // be put explicitly.
        driver_put_name(target, "ISOTimes-Roman");
        driver_put_space(target);
        driver_put_token(target, "findfont");
    });
    // The null pointer ends the list; each string before it gets its own CR LF.
    const char* const lines[] = {"%!", "one two", nullptr};
    expect_bytes("%!\r\none two\r\n", [&](int target) { ps_put_lines(target, lines); });
    expect_bytes("A\r\n", [](int target) {
        // The byte comes first and the target second here, the reverse of the other writers.
        ps_put_byte('A', target);
        driver_put_crlf(target);
    });

    const std::pair<int, const char*> octal[] = {{0, "000"}, {8, "010"}, {40, "050"}, {255, "377"}};
    for (const auto& [value, digits] : octal) {
        // Exactly three digits are written with no terminator, hence the explicit length below.
        // For 40 that is 0 * 64 + 5 * 8 + 0, or "050".
        char out[3];
        octal_digits(value, out);
        EXPECT_EQ(std::string(out, 3), digits);
    }
}

TEST_F(PsTokens, PaperOptions) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t width, height, margin;
    };
    // Items may come in any order and either case, and a single trailing comma is accepted. W and
    // H override the named size, and numbers have at most five digits, leading zeros included. The
    // width less both margins must be at least 72: G=270 leaves 612 - 540 = 72 and passes, G=271
    // leaves 70 and fails; likewise W=108 leaves 72 and W=107 leaves 71.
    const Case cases[] = {
        {"", true, 612, 792, 18},
        {"U", true, 612, 792, 18},
        {"L", true, 612, 1008, 18},
        {"A", true, 595, 841, 18},
        {"A,G=36", true, 595, 841, 36},
        {"G=36,A", true, 595, 841, 36},
        {"W=500,H=700", true, 500, 700, 18},
        {"G=5", true, 612, 792, 5},
        {"a,g=20", true, 595, 841, 20},
        {"U,", true, 612, 792, 18},
        {"L,W=700,G=10", true, 700, 1008, 10},
        // Zero values keep the default.
        {"G=0", true, 612, 792, 18},
        {"W=0,H=0", true, 612, 792, 18},
        {"G=00036", true, 612, 792, 36},
        {"W=99999,H=99999", true, 99999, 99999, 18},
        // Repeats, unknown characters and broken items.
        {"L,U", false, 0, 0, 0},
        {"U,L", false, 0, 0, 0},
        {"U,U", false, 0, 0, 0},
        {"G=5,G=6", false, 0, 0, 0},
        {"W=500,W=500", false, 0, 0, 0},
        {"X", false, 0, 0, 0},
        {"G=5x", false, 0, 0, 0},
        {"G=", false, 0, 0, 0},
        {"G", false, 0, 0, 0},
        {"G5", false, 0, 0, 0},
        {",U", false, 0, 0, 0},
        {"U,,G=5", false, 0, 0, 0},
        {"A4", false, 0, 0, 0},
        {"U G=5", false, 0, 0, 0},
        // Long numbers.
        {"G=100000", false, 0, 0, 0},
        {"g=99999999999", false, 0, 0, 0},
        {"W=000001", false, 0, 0, 0},
        // Too little printable area.
        {"G=300", false, 0, 0, 0},
        {"G=400", false, 0, 0, 0},
        {"G=270", true, 612, 792, 270},
        {"G=271", false, 0, 0, 0},
        {"W=107", false, 0, 0, 0},
        {"W=108", true, 108, 792, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No valid case expects these values, so a pass shows that the parser set all three
        // fields, defaults included, rather than keeping what an earlier case left.
        ps_state().paper = PaperOptions{1, 2, 3};
        const int result = parse_paper_options(c.text);
        if (!c.valid) {
            // For a rejected text only the result is checked; what the paper fields then hold is
            // left open.
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(ps_state().paper.width, c.width);
        EXPECT_EQ(ps_state().paper.height, c.height);
        EXPECT_EQ(ps_state().paper.margin, c.margin);
    }
}

TEST_F(PsTokens, OptionNumbersStopAtTheComma) {
    const char* text = "G=36,A";
    // The position is both input and output: it enters at the key letter and leaves just past the
    // last digit. In "G=36,A" that is index 4, the comma, which the caller still has to consume.
    std::size_t position = 0;
    EXPECT_EQ(parse_option_number(text, position), 36);
    EXPECT_EQ(position, 4u);
    position = 0;
    EXPECT_EQ(parse_option_number("H=7", position), 7);
    EXPECT_EQ(position, 3u);
    position = 0;
    // A key with no digits after the equals sign gives -1, which keeps it distinct from an
    // explicit 0.
    EXPECT_EQ(parse_option_number("W=,", position), -1);
}

} // namespace
