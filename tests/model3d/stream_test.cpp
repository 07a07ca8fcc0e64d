// The entity stream's readers, skipping, dispatch, inheritance and nesting, judged by
// what the converter reads and by the records it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model3d/model3d.h"
#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"

namespace {

using namespace m3dtest;

// No terminating zero is added, so the byte source reports its end right behind the last
// character.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Stream order is kept, which lets the inheritance test take the second pen as the member's.
std::vector<DecodedRecord> records_of(const std::vector<DecodedRecord>& records, int code) {
    std::vector<DecodedRecord> out;
    for (const DecodedRecord& r : records) {
        if (r.code == code) {
            out.push_back(r);
        }
    }
    return out;
}

// A token runs to ',' or '>' or the end of the stream, and reading one more character shows that
// the terminator was consumed. Blanks, '+' signs and letters foreign to a number are dropped, and
// a 'D' exponent becomes 'e'. The integer value stops at the first character that is no digit, so
// "1.0E+03" is 1 as an integer and 1000 as a real.
TEST(EntityStreamLexer, TokensTerminatorsIntegersAndReals) {
    struct Case {
        std::string input;
        std::string text;
        int end;
        std::int32_t integer;
        double real;
        int next; // the byte behind the terminator
    };
    // Longer than the token can hold: 99 characters are kept and the rest is read and dropped, so
    // the next character is still 'X'.
    const std::string long_digits(120, '7');
    // Integers that overflow stop at the 32-bit limits, whereas a real beyond the range of double,
    // such as 1e999, reads as 0. On an exhausted stream the end is -1, and so is the next
    // character, since the source keeps returning -1.
    const std::vector<Case> cases = {
        {"-1.25D-2,X", "-1.25e-2", ',', -1, -0.0125, 'X'},
        {"1 000,X", "1000", ',', 1000, 1000.0, 'X'},
        {"+5>X", "5", '>', 5, 5.0, 'X'},
        {"1.0E+03,X", "1.0E03", ',', 1, 1000.0, 'X'},
        {"3.,X", "3.", ',', 3, 3.0, 'X'},
        {"1d3,X", "1e3", ',', 1, 1000.0, 'X'},
        {"abc<xyz,X", "", ',', 0, 0.0, 'X'},
        {",X", "", ',', 0, 0.0, 'X'},
        {"", "", -1, 0, 0.0, -1},
        {"12", "12", -1, 12, 12.0, -1},
        {"99999999999,X", "99999999999", ',', 2147483647, 99999999999.0, 'X'},
        {"-99999999999,X", "-99999999999", ',', -2147483647 - 1, -99999999999.0, 'X'},
        {"1e999,X", "1e999", ',', 1, 0.0, 'X'},
        {long_digits + ",X", std::string(99, '7'), ',', 2147483647, 7.7777777777777779e98, 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Token token;
        int end = 0;
        int next = 0;
        // The token is declared outside and is converted after the run, so token_integer and
        // token_real are judged on the stored text alone.
        run_in_converter(bytes_of(c.input), [&] {
            ConversionContext context;
            end = read_3d_token(token, context);
            next = read_3d_char();
        });
        EXPECT_EQ(std::string(token.text), c.text);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(token_integer(token), c.integer);
        EXPECT_DOUBLE_EQ(token_real(token), c.real);
        EXPECT_EQ(next, c.next);
    }
}

// Here only ',' ends the field, unlike read_3d_token, where '>' does so too. In "110>\n<116,X" the
// number is fixed at 110 by the '>', yet reading goes on through "<116," and stops in front of
// 'X'. An empty stream gives type 0, and a type that overflows stops at the largest 32-bit value.
TEST(EntityStreamLexer, EntityTypes) {
    struct Case {
        std::string input;
        int type;
        int next;
    };
    const std::vector<Case> cases = {
        {"110,X", 110, 'X'},
        {" 116,X", 116, 'X'},
        {"-1,X", -1, 'X'},
        {"12ab,X", 12, 'X'},
        {"", 0, -1},
        {"99999999999,X", 2147483647, 'X'},
        // Without its ',' the type runs on into what follows.
        {"110>\n<116,X", 110, 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int type = 0;
        int next = 0;
        run_in_converter(bytes_of(c.input), [&] {
            type = read_entity_type();
            next = read_3d_char();
        });
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(next, c.next);
    }
}

// An empty parameter keeps its slot in read_3d_reals and gives 0 in the other readers;
// each leaves the stream where it says.
TEST(EntityStreamLexer, EmptyParametersAndWhereTheReadersStop) {
    // The arrays start at 7, a value absent from the stream, so a slot that a reader leaves alone
    // can be told from one it set to 0.
    double reals[4] = {7, 7, 7, 7};
    std::int32_t integers[4] = {7, 7, 7, 7};
    double real_values[4] = {7, 7, 7, 7};
    int next_after_reals = 0, end_integers = 0, end_real_values = 0, next_after_short = 0;
    // The three readers share one stream, so each depends on the one before it stopping at the
    // right place. read_3d_reals takes "1,,3" and skips "4,5,6>", the single character 'A' is then
    // read, read_3d_integers takes "1,,3>", and read_3d_real_values takes "B,2.5>", which leaves
    // 'C'.
    run_in_converter(bytes_of("1,,3,4,5,6>A1,,3>B,2.5>C"), [&] {
        ConversionContext context;
        read_3d_reals(reals, 3, context); // three of six: the rest of the entity is skipped
        next_after_reals = read_3d_char();
        end_integers = read_3d_integers(integers, 4, context);
        end_real_values = read_3d_real_values(real_values, 4, context);
        next_after_short = read_3d_char();
    });
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(reals[1], 7.0);
    EXPECT_EQ(reals[2], 3.0);
    // Three reals were asked for, so the fourth slot must not be written.
    EXPECT_EQ(reals[3], 7.0);
    EXPECT_EQ(next_after_reals, 'A');
    // "A1" reads as 1: letters are dropped.
    EXPECT_EQ(integers[0], 1);
    EXPECT_EQ(integers[1], 0);
    EXPECT_EQ(integers[2], 3);
    // The '>' after the third value ends the reading early; the slots that were not reached keep
    // what they held.
    EXPECT_EQ(integers[3], 7);
    EXPECT_EQ(end_integers, '>');
    // The field holds just the letter 'B', which is dropped, so it counts as empty and gives 0
    // instead of keeping the 7.
    EXPECT_EQ(real_values[0], 0.0);
    EXPECT_EQ(real_values[1], 2.5);
    EXPECT_EQ(end_real_values, '>');
    EXPECT_EQ(next_after_short, 'C');
}

// The count in front of 'H' decides how many characters are taken as they are, so ',' and '>'
// inside them end nothing. What follows the counted part is dropped up to the terminator:
// "3Habcdef,X" gives "abc" and leaves 'X'. A missing, zero or negative count gives an empty text.
TEST(EntityStreamLexer, CountedTexts) {
    struct Case {
        std::string input;
        std::size_t capacity;
        std::string text;
        int end;
        int next;
    };
    // A capacity of 4 keeps three characters, one less than its number, but all six counted ones
    // are still consumed. "10Habc" ends with the stream and gives the part that was there, with -1
    // as its end.
    const std::vector<Case> cases = {
        {"5Ha<b>c,X", 100, "a<b>c", ',', 'X'},
        {"0H,X", 100, "", ',', 'X'},
        {"3Habcdef,X", 100, "abc", ',', 'X'},
        {"3Habc>X", 100, "abc", '>', 'X'},
        {" 4H,,,,>X", 100, ",,,,", '>', 'X'},
        {"10Habc", 100, "abc", -1, -1},
        {"6Habcdef,X", 4, "abc", ',', 'X'},
        {"-2Hxy,X", 100, "", ',', 'X'},
        {",X", 100, "", ',', 'X'},
        {"5>X", 100, "", '>', 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Starts as "old" so that the cases expecting an empty text prove that the reader cleared
        // it.
        std::string text = "old";
        int end = 0;
        int next = 0;
        run_in_converter(bytes_of(c.input), [&] {
            ConversionContext context;
            end = read_hollerith_text(text, c.capacity, context);
            next = read_3d_char();
        });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(next, c.next);
    }
}

// The skip starts inside an entity (behind its type) and stops behind its closing '>'.
TEST(EntityStreamSkip, ConsumesTheEntityWithItsNestedEntitiesAndCountedTexts) {
    struct Case {
        std::string input;
        int next;
    };
    const std::vector<Case> cases = {
        {"1,2,3>X", 'X'},
        {"1,<110,1,2,<116,1>>,3>X", 'X'},
        {"5H>>>>>,1>X", 'X'},
        {"2,12H<<<<<<<<<<<<>X", 'X'},
        {"1, 3H<<<>X", 'X'},
        // Only a count that begins a field starts a counted text.
        {"a5H>X", 'X'},
        {"1,2", -1},
        {"1,<2,<3,>", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int next = 0;
        run_in_converter(bytes_of(c.input), [&] {
            ConversionContext context;
            skip_3d_entity(context);
            next = read_3d_char();
        });
        EXPECT_EQ(next, c.next);
    }
}

// Types without a handler, and types missing from the table, are skipped whole with the
// line nested inside them; the line after them is drawn.
TEST(EntityDispatch, TypesWithoutHandlerAreSkippedWhole) {
    // Lies at 10 to 11, away from the line behind it at 5 to 6, so a nested line drawn by mistake
    // shows both in the number of segments and in their coordinates.
    const std::string inner = line(10, 10, 0, 11, 11, 0);
    for (int type : {0, 106, 118, 128, 212, 308, 406, 9999, -1, -7}) {
        SCOPED_TRACE(type);
        // The counted text holds '>' and '<', so a skip that took them for brackets would stop at
        // the wrong place and lose the line that follows.
        const std::string body =
            entity(type, Header{}, {1, Value::counted(">a<"), 2}, inner) + line(5, 5, 0, 6, 6, 0);
        const ModelRun run = convert_model(model_file(body));
        ASSERT_EQ(run.code, 0);
        const auto segments = drawn_segments(decode_records(run.bytes));
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].x0, 5.0);
        EXPECT_EQ(segments[0].y1, 6.0);
    }
}

// A type that is not in the table, such as 9999, finds the last row, whose type is -1 and whose
// name is "Unknown". The tests here use the returned index directly on the table, so the lookup
// must yield a valid row for unknown types too.
TEST(EntityDispatch, TableRowsAndTheirHandlers) {
    EXPECT_EQ(entity_type_table[find_entity_type(0)].name, std::string("NOP"));
    EXPECT_EQ(entity_type_table[find_entity_type(9999)].type, -1);
    EXPECT_EQ(entity_type_table[find_entity_type(-1)].name, std::string("Unknown"));
    EXPECT_EQ(find_entity_type(-1), kEntityTypeCount - 1);
    EXPECT_EQ(entity_type_table[find_entity_type(430)].name, std::string("Solid Instance"));
    // Handled types draw: a line, a point's cross, a circular and a conic arc.
    struct Case {
        std::string body;
        std::size_t segments;
        std::size_t conic_arcs;
    };
    // The circular arc and the conic are both the quarter of the unit circle from (1, 0) to (0,
    // 1), and each must give one record with code 45 and no line segments. The point gives two
    // segments, the strokes of its cross.
    const std::vector<Case> cases = {
        {line(0, 0, 0, 1, 1, 0), 1, 0},
        {entity(116, Header{}, {2, 3, 0}), 2, 0},
        {entity(100, Header{}, {0, 0, 0, 1, 0, 0, 1}), 0, 1},
        {entity(104, Header{1}, {1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1}), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ModelRun run = convert_model(model_file(c.body));
        ASSERT_EQ(run.code, 0);
        const auto records = decode_records(run.bytes);
        EXPECT_EQ(drawn_segments(records).size(), c.segments);
        const auto codes = record_codes(records);
        EXPECT_EQ(static_cast<std::size_t>(std::count(codes.begin(), codes.end(), 45)),
                  c.conic_arcs);
    }
}

// Characters outside an entity are passed over, except '>', which ends the stream, so the line
// behind it is not drawn. The closing '>' may be missing, and a line cut off in the middle of its
// parameters still gives a pen, a move and a line. Only the codes are compared, so the coordinates
// of that cut line are not checked.
TEST(EntityStream, TopLevelEndAndStrayCharacters) {
    struct Case {
        const char* what;
        std::string body;
        bool close;
        std::vector<int> codes;
    };
    // Even a file without entities has the two opening records and the closing 0xFFFF.
    const std::vector<int> empty = {31, 1, 0xFFFF};
    const std::vector<int> one_line = {31, 1, 3, 8, 9, 0xFFFF};
    const std::string l = line(0, 0, 0, 1, 1, 0);
    const std::vector<Case> cases = {
        {"empty body", "", true, empty},
        {"no closing '>'", "", false, empty},
        {"stray characters between entities", "\r\n,, 12 x" + l + " ,\n", true, one_line},
        {"a '>' ends the stream", l + ">" + l, true, one_line},
        {"a stream cut inside an entity", "<110,0,0,0,1,1,1,1,0,0", false, one_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(model_file(c.body, c.close));
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(record_codes(decode_records(run.bytes)), c.codes);
    }
}

// A group whose flag is 0 passes its blank flag, colour, line font and weight to every
// entity below it; a flag of 1 leaves the enclosing attributes in force.
TEST(EntityHeaderInheritance, GroupsPassTheirAttributesDown) {
    struct Case {
        const char* what;
        std::string body;
        unsigned style;
        std::uint32_t colour;
        double width;
    };
    const Header own{0, 0, 0, 4, 3, 1, 1}; // blue, style 5, weight 1
    // Differs from the member's own header in colour, font and weight, so each attribute shows by
    // itself whether it was passed down. The two red headers differ only in the final flag.
    const Header red_dashed_passing{0, 0, 0, 2, 2, 3, 0};
    const Header red_dashed_keeping{0, 0, 0, 2, 2, 3, 1};
    const Header green_passing{0, 0, 0, 3, 1, 2, 0};
    const Header blank_passing{0, 0, 1, 5, 1, 1, 0};
    const std::string member = line(0, 0, 0, 1, 0, 0, own);
    // With 4 graduations and a maximum of 0.04, each unit of weight is 0.01 wide: weight 3 gives 3
    // / 4 * 0.04 = 0.03.
    const std::string settings = global_settings(1, 10, 0, 1, 4, 0.04);
    // In the case with two groups the inner one keeps its attributes to itself, so the member
    // takes those of the outer one: green, style 1 and weight 2, hence 0.02. The blanked group
    // passes its colour along with the blank flag, so the pen has style 0 and is still yellow.
    const std::vector<Case> cases = {
        {"top level", member, 5, 0x0000FF, 0.01},
        {"a top-level flag 0 has no effect", line(0, 0, 0, 1, 0, 0, {0, 0, 0, 4, 3, 1, 0}), 5,
         0x0000FF, 0.01},
        {"composite passing", entity(102, red_dashed_passing, {1}) + member + ">", 2, 0xFF0000,
         0.03},
        {"composite keeping", entity(102, red_dashed_keeping, {1}) + member + ">", 5, 0x0000FF,
         0.01},
        {"subfigure passing", entity(408, red_dashed_passing, {0, 0, 0, 1}) + member + ">", 2,
         0xFF0000, 0.03},
        {"subfigure keeping", entity(408, red_dashed_keeping, {0, 0, 0, 1}) + member + ">", 5,
         0x0000FF, 0.01},
        {"an inner group keeping leaves the outer one's in force",
         entity(408, green_passing, {0, 0, 0, 1}) + entity(102, red_dashed_keeping, {1}) + member +
             ">>",
         1, 0x00FF00, 0.02},
        {"a blanked group blanks its members", entity(102, blank_passing, {1}) + member + ">", 0,
         0xFFFF00, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(model_file(settings + c.body));
        ASSERT_EQ(run.code, 0);
        const auto pens = records_of(decode_records(run.bytes), 3);
        ASSERT_EQ(pens.size(), 2u); // the settings' pen, then the member's
        EXPECT_EQ(pens[1].u16(0), c.style);
        EXPECT_EQ(pens[1].u24(2), c.colour);
        EXPECT_DOUBLE_EQ(pens[1].real(5), c.width);
        EXPECT_DOUBLE_EQ(pens[1].real(13), c.width);
    }
}

// Nesting far beyond the limit ends cleanly: the deeper entities are skipped without
// recursion and the stream goes on behind them.
TEST(EntityStreamNesting, HundredThousandLevelsEndCleanly) {
    constexpr int kLevels = 100000;
    // These groups are nested in the text itself: each one opens inside the one before, and as
    // many '>' follow the line to close them.
    std::string groups;
    for (int i = 0; i < kLevels; ++i) {
        groups += "<2000,";
    }
    groups += line(9, 9, 0, 9, 8, 0);
    groups += std::string(kLevels, '>');
    // The matrices stand one behind the other in the text, but each acts on the entity after it,
    // so they nest in processing. They are identities, so the line keeps its coordinates however
    // many of them are applied.
    std::string matrices;
    for (int i = 0; i < kLevels; ++i) {
        matrices += matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    }
    matrices += line(0, 0, 0, 1, 0, 0);
    // Each instance entity is closed at once, and its members run on to a later '>', so the text
    // needs one more '>' per level behind the innermost line.
    std::string subfigures;
    for (int i = 0; i < kLevels; ++i) {
        subfigures += entity(408, Header{}, {0, 0, 0, 1});
    }
    subfigures += line(0, 0, 0, 2, 0, 0) + std::string(kLevels, '>');
    struct Case {
        const char* what;
        std::string body;
        std::vector<Segment> segments;
    };
    // Entities past the limit are skipped whole: the line inside the groups and the one
    // inside the instances go with them, and the member-list ends the skipped instances
    // leave unmatched end the stream. The line behind the last matrix is near enough.
    const std::vector<Case> cases = {
        {"groups", groups, {{3, 3, 4, 4}}},
        {"transformation matrices", matrices, {{0, 0, 1, 0}, {3, 3, 4, 4}}},
        {"subfigure instances", subfigures, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The appended line from (3, 3) to (4, 4) shows whether the stream was still being read
        // after the nested part; for the subfigure instances it must be missing.
        const ModelRun run = convert_model(model_file(c.body + line(3, 3, 0, 4, 4, 0)));
        ASSERT_EQ(run.code, 0);
        const auto segments = drawn_segments(decode_records(run.bytes));
        // Leaves the test on a mismatch, before the loop could index the shorter vector past its
        // end.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].x0, c.segments[i].x0);
            EXPECT_EQ(segments[i].y0, c.segments[i].y0);
            EXPECT_EQ(segments[i].x1, c.segments[i].x1);
            EXPECT_EQ(segments[i].y1, c.segments[i].y1);
        }
    }
}

} // namespace
