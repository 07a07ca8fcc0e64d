// Parameter readers, skips, look-ahead, strings and extended characters.
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;

using Reader = int (*)();

// One row of the reader table: the input is fed, the reader called once, and its value, the
// missing flag and the byte that follows are compared, in that order. The flag is apart from the
// value because 0 may be either a real parameter or an absent one.
struct ReaderCase {
    const char* what;
    Reader reader;
    std::string input;
    int value;
    bool missing;  // parameter_missing after the call
    int next_byte; // what the input still holds next (-1: nothing)
};

class ParamTest : public doctest::ReaderTest {
  protected:
    // Cleared here for tests that do not clear it themselves; HexBytePairsReadAsOneParameter
    // expects 0 after its third read without having set it.
    ParamTest() { doc_reader_state().parameter_missing = 0; }
};

// One-byte strings, so that the separators can be joined to text with +. The RS ends a tag and the
// US stands between two parameters.
const std::string R(1, rs);
const std::string U(1, us);

// An empty parameter before a US reads as 0 and present, except for the hex byte reader, which
// reports it missing. Before an RS it is missing, and the RS stays in the input, so that a read
// past the last parameter cannot run into the text after the tag. read_char_param tells of absence
// by returning -1 and leaves the flag alone.
TEST_F(ParamTest, ReadersGiveValueMissingFlagAndLeaveTheRest) {
    // The overlong rows keep the low 32 bits. 12345678901 less 2 * 4294967296 is 3755744309, which
    // as a signed value is -539222987; 99999999999 less 23 * 4294967296 is 1215752191, which still
    // fits as positive. Of the hex digits 123456789AB the last eight remain, 456789AB.
    const std::vector<ReaderCase> cases = {
        // Decimal: non-digits ignored; a lone 0 at RS is a value.
        {"dec empty US", vantrel_get_dec, U + "x", 0, false, 'x'},
        {"dec 0 US", vantrel_get_dec, "0" + U + "x", 0, false, 'x'},
        {"dec empty RS", vantrel_get_dec, R, 0, true, rs},
        {"dec 0 RS", vantrel_get_dec, "0" + R, 0, false, rs},
        {"dec 7 RS", vantrel_get_dec, "7" + R, 7, false, rs},
        {"dec minus dropped", vantrel_get_dec, "-5" + U, 5, false, -1},
        {"dec 0 at end", vantrel_get_dec, "0", 0, true, -1},
        {"dec 42 at end", vantrel_get_dec, "42", 42, false, -1},
        // An 11-digit run wraps as 32-bit arithmetic: 12345678901 mod 2^32.
        {"dec 11 digits", vantrel_get_dec, "12345678901" + U, -539222987, false, -1},
        {"long 11 digits", vantrel_get_long, "99999999999" + U, 1215752191, false, -1},
        // Long: a 0 at RS is missing.
        {"long empty US", vantrel_get_long, U, 0, false, -1},
        {"long 0 US", vantrel_get_long, "0" + U, 0, false, -1},
        {"long empty RS", vantrel_get_long, R, 0, true, rs},
        {"long 0 RS", vantrel_get_long, "0" + R, 0, true, rs},
        {"long 7 RS", vantrel_get_long, "7" + R, 7, false, rs},
        {"long at end", vantrel_get_long, "", 0, true, -1},
        // Hex.
        {"hex empty US", vantrel_get_hex, U, 0, false, -1},
        {"hex 0 US", vantrel_get_hex, "0" + U, 0, false, -1},
        {"hex empty RS", vantrel_get_hex, R, 0, true, rs},
        {"hex 0 RS", vantrel_get_hex, "0" + R, 0, true, rs},
        {"hex 7 RS", vantrel_get_hex, "7" + R, 7, false, rs},
        {"hex mixed case", vantrel_get_hex, "aF" + U + "y", 0xAF, false, 'y'},
        {"hex at end", vantrel_get_hex, "1f", 0x1F, false, -1},
        {"hex 11 digits", vantrel_get_hex, "123456789AB" + U, 0x456789AB, false, -1},
        // Hex byte: two bytes at most, the separator after them left in the input.
        {"hexbyte empty US", vantrel_get_hex_byte, U, 0, true, -1},
        {"hexbyte 0 US", vantrel_get_hex_byte, "0" + U, 0, false, -1},
        {"hexbyte empty RS", vantrel_get_hex_byte, R, 0, true, rs},
        {"hexbyte 0 RS", vantrel_get_hex_byte, "0" + R, 0, false, rs},
        {"hexbyte 7 RS", vantrel_get_hex_byte, "7" + R, 7, false, rs},
        {"hexbyte pair", vantrel_get_hex_byte, "0AFF10" + R, 0x0A, false, 'F'},
        {"hexbyte odd byte", vantrel_get_hex_byte, "zA" + U, 0x0A, false, us},
        {"hexbyte at end", vantrel_get_hex_byte, "A", 0, true, -1},
        // Char: the last byte before the US; an embedded tag reads as a dot.
        {"char empty US", read_char_param, U, 0, false, -1},
        {"char 0 US", read_char_param, "0" + U, '0', false, -1},
        {"char L US", read_char_param, "L" + U + "z", 'L', false, 'z'},
        {"char empty RS", read_char_param, R, -1, false, rs},
        {"char L RS", read_char_param, "L" + R, -1, false, rs},
        {"char at end", read_char_param, "L", -1, false, -1},
        {"char embedded tag", read_char_param, tag("UCS", {"82"}) + U, '.', false, -1},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        // The row before may have left the flag at -1, which would count against a reader that
        // finds its parameter.
        doc_reader_state().parameter_missing = 0;
        EXPECT_EQ(c.reader(), c.value);
        EXPECT_EQ(doc_reader_state().parameter_missing == -1, c.missing);
        // Takes a byte off the input, so it comes after the reader has been checked. In a row with
        // -1 the reader has used up everything, its separator included.
        EXPECT_EQ(stream_get(), c.next_byte);
        stream_close();
        close_all_files();
    }
}

// The pairs 0A, FF and 10 stand side by side with no US, and each call takes just two digits. The
// fourth call meets the RS, gives 0 and sets the flag, and the RS is still there afterwards, so a
// caller can loop until the flag turns -1.
TEST_F(ParamTest, HexBytePairsReadAsOneParameter) {
    feed("0AFF10" + R);
    EXPECT_EQ(vantrel_get_hex_byte(), 0x0A);
    EXPECT_EQ(vantrel_get_hex_byte(), 0xFF);
    EXPECT_EQ(vantrel_get_hex_byte(), 0x10);
    EXPECT_EQ(doc_reader_state().parameter_missing, 0);
    EXPECT_EQ(vantrel_get_hex_byte(), 0);
    EXPECT_EQ(doc_reader_state().parameter_missing, -1);
    EXPECT_EQ(rest(), R);
}

TEST_F(ParamTest, SkipsNestOrNot) {
    // The nesting skip passes the RS of a tag inside a parameter; the plain skip stops there.
    const std::string input = "a" + tag("UCS", {"41"}) + "b" + R + "after";
    // The bytes are "a", a whole UCS tag with its own RS, "b", the outer RS and "after". eat_tag
    // counts the inner tag's RS as belonging to that tag and goes on to the outer one, leaving
    // "after".
    feed(input);
    EXPECT_EQ(eat_tag(), 0);
    EXPECT_EQ(rest(), "after");
    stream_close();
    close_all_files();
    // The same input from its start for the plain skip, which takes the inner RS for the end and
    // so leaves "b", the outer RS and "after".
    feed(input);
    EXPECT_EQ(skip_to_tag_end(), 0);
    EXPECT_EQ(rest(), "b" + R + "after");
}

TEST_F(ParamTest, LookAheadLeavesTheInputAsItWas) {
    const std::int32_t ucs = pack_tag_key("UCS");
    struct Case {
        const char* what;
        std::string input;
        int peek;   // peek_tag(UCS)
        int expect; // expect_tag(UCS)
        std::string left_after_expect;
    };
    // In the rows that do not match, what is left equals the whole input: bytes read for the
    // comparison must be handed back, even when the input ends after four of the five that a tag's
    // start and name take. On a match expect_tag also consumes the parameters and the RS, leaving
    // "x".
    const std::vector<Case> cases = {
        {"short input", raw({0x1B, 0x1D, 'U', 'C'}), -1, -1, raw({0x1B, 0x1D, 'U', 'C'})},
        {"other tag", tag("HEX", {"41"}) + "x", -1, -1, tag("HEX", {"41"}) + "x"},
        {"plain text", "UCSxyz", -1, -1, "UCSxyz"},
        {"no GS", raw({0x1B, 'A', 'U', 'C', 'S'}), -1, -1, raw({0x1B, 'A', 'U', 'C', 'S'})},
        {"match", tag("UCS", {"41", "42"}) + "x", 0, 0, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        // Both calls return 0 for a match and -1 otherwise, so the result is no boolean. Peeking
        // first on the same stream shows that it consumes nothing, since expect_tag must still
        // find the tag after it.
        EXPECT_EQ(peek_tag(ucs), c.peek);
        EXPECT_EQ(expect_tag(ucs), c.expect);
        EXPECT_EQ(rest(), c.left_after_expect);
        stream_close();
        close_all_files();
    }
}

TEST_F(ParamTest, StringsConvertEmbeddedTagsAndLeaveTheEnd) {
    struct Case {
        const char* what;
        std::string input;
        int size;
        std::string value;
        bool missing;
        std::string left;
    };
    // The size counts the closing zero: size 4 keeps "abc" of "abcdefgh". The rest of an overlong
    // parameter is still read and dropped up to its separator, or the next read would begin in the
    // middle of it.
    const std::vector<Case> cases = {
        {"plain, US consumed", "Times" + U + "next" + R, 32, "Times", false, "next" + R},
        {"last parameter leaves the RS", "Times" + R + "text", 32, "Times", false, R + "text"},
        {"embedded UCS", "x" + tag("UCS", {"82", "41"}) + "y" + R, 32, raw({'x', 0x82, 'A', 'y'}),
         false, R},
        {"embedded XCS", tag("XCS", {"850", "82"}) + "e" + "z" + R, 32, raw({0x82, 'z'}), false, R},
        {"other tag dropped", "a" + tag("BBT") + "b" + R, 32, "ab", false, R},
        {"overlong", "abcdefgh" + U + "n", 4, "abc", false, "n"},
        {"overlong, embedded tag after the cut", "abcd" + tag("UCS", {"41", "42"}) + "e" + R + "t",
         4, "abc", false, R + "t"},
        {"size 0 drops the parameter", "abc" + U + "n", 0, "", false, "n"},
        {"at end", "abc", 32, "abc", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        doc_reader_state().parameter_missing = 0;
        // Filled with '#' so that the closing zero must come from the reader. The extra byte keeps
        // the vector from being empty at size 0.
        std::vector<char> buffer(static_cast<std::size_t>(c.size) + 1, '#');
        // At size 0 there is no buffer at all; the reader must write nothing, yet still consume
        // the parameter and its US.
        const int length = vantrel_get_string(c.size > 0 ? buffer.data() : nullptr, c.size);
        // The length is that of the stored text, not of the input: 3 for the cut "abcdefgh", 0 for
        // size 0.
        EXPECT_EQ(length, static_cast<int>(c.value.size()));
        if (c.size > 0) {
            EXPECT_EQ(std::string(buffer.data()), c.value);
        }
        EXPECT_EQ(doc_reader_state().parameter_missing == -1, c.missing);
        EXPECT_EQ(rest(), c.left);
        stream_close();
        close_all_files();
    }
}

TEST_F(ParamTest, ExtendedCharactersAndTheirFallbacks) {
    // The body of an XCS tag, as the dispatcher hands it over after the name.
    auto body = [](const std::string& page, const std::string& code) {
        return page + U + code + R;
    };
    struct Case {
        const char* what;
        std::string input;
        int value;
        std::string left;
    };
    // When the code can be expressed in the wanted page, the fallback after the tag is dropped:
    // 8591 E0 becomes 0x85 and its "a" goes. Otherwise the fallback supplies the value, and of a
    // UCS tag with 82 and 41 only the 82 is used. A separator or another tag is no fallback and
    // stays in the input.
    const std::vector<Case> cases = {
        {"same page, UCS fallback dropped", body("850", "82") + tag("UCS", {"82"}) + "n", 0x82,
         "n"},
        {"same page, HEX fallback dropped", body("850", "82") + tag("HEX", {"82"}) + "n", 0x82,
         "n"},
        {"same page, letter fallback dropped", body("850", "82") + "en", 0x82, "n"},
        {"same page, separator kept", body("850", "82") + U + "n", 0x82, U + "n"},
        {"translated from 8591", body("8591", "E0") + "an", 0x85, "n"},
        {"ASCII passes", body("1250", "41") + "An", 'A', "n"},
        {"unknown page, HEX fallback from 437", body("4711", "9") + tag("HEX", {"9B"}) + "n", 0xBD,
         "n"},
        {"unknown page, UCS fallback", body("4711", "9") + tag("UCS", {"82", "41"}) + "n", 0x82,
         "n"},
        {"unknown page, letter", body("4711", "9") + "en", 'e', "n"},
        {"unknown page, no fallback", body("4711", "9") + tag("BBT"), -1, tag("BBT")},
        {"unknown page, end of input", body("4711", "9"), -1, ""},
        {"no row", body("9998", "FF") + "?n", '?', "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        // 850 is the page the result must be in, which is why the codes given for page 850 come
        // back unchanged. With neither a translation nor a fallback the result is -1.
        EXPECT_EQ(read_extended_char(850), c.value);
        EXPECT_EQ(rest(), c.left);
        stream_close();
        close_all_files();
    }
}

} // namespace
