// Character, font and attribute tags: the items they hand to the engine, and what the
// engine draws from them where that is the point.
#include <chrono>
#include <string>
#include <vector>

#include "tests/docreader/tag_run.h"

namespace {

using namespace tagstream;
using doctest::TagCase;

// Feeds short strings of tags and text to the tag reader and compares the items that come out,
// written as strings such as font(Times 12 0), with an expected list. The helpers build the two
// tags the font cases share, a table and a selection from it; a case goes to the fixture's run as
// name, input and expected items. Some cases add a check of the main frame's state afterwards.
// Where run gets true as its second argument, the test then reads what reached the device, which
// shows effects the items do not carry.
class CharTagsTest : public doctest::TagRunTest {};

// A font table of (id, face) entries.
std::string font_table(const std::vector<std::pair<int, std::string>>& entries) {
    // The parameters are joined here and handed to tag as one string, so the table can have any
    // length: the count, two zeros, then id, face and 0 for an entry. {{1, "Times"}} gives 1, 0,
    // 0, 1, Times, 0.
    std::string params = std::to_string(entries.size()) + us + "0" + us + "0";
    for (const auto& [id, face] : entries) {
        params += us + std::to_string(id) + us + face + us + "0";
    }
    return tag("FDT", {params});
}

// Sizes are in twips, 20 to the point, so 240 asks for 12 points. The pitch of 10 matters only
// when the size comes to less than one point.
std::string select(int id, int twips) {
    return tag("SPF", {"0", "0", "10", std::to_string(id), std::to_string(twips)});
}

TEST_F(CharTagsTest, FontTableAndSelection) {
    const std::string times = font_table({{1, "Times"}, {3, "Helvetica"}});
    // The face carries its own id, so the expected item shows which entry was found on either side
    // of the limit of 75.
    std::vector<std::pair<int, std::string>> many;
    for (int id = 1; id <= 76; ++id) {
        many.emplace_back(id, "Face" + std::to_string(id));
    }
    // The usual table holds ids 1 and 3 only, so a selection without an id looks for 0, misses and
    // gets Courier. Without a usable size the pitch decides: 10 gives 12 points, 12 gives 10.
    const std::vector<TagCase> cases = {
        {"all five parameters: the table's font, size in twips",
         times + select(3, 240) + "a",
         {"font(Helvetica 12 0)", "text(a)"}},
        {"three parameters, pitch 10: the font of id 0 at 12 points",
         font_table({{0, "Times"}}) + tag("SPF", {"0", "0", "10"}),
         {"font(Times 12 0)"}},
        {"pitch 12 when the size is missing",
         times + tag("SPF", {"0", "0", "12", "1"}),
         {"font(Times 10 0)"}},
        {"pitch 0 counts as 12", times + tag("SPF", {"0", "0", "0"}), {"font(Courier 10 0)"}},
        {"an id the table does not hold", times + select(7, 200), {"font(Courier 10 0)"}},
        {"no font table", select(1, 360), {"font(Courier 18 0)"}},
        {"a size under one point takes the pitch", times + select(1, 10), {"font(Times 12 0)"}},
        {"the 75th entry is kept", font_table(many) + select(75, 240), {"font(Face75 12 0)"}},
        {"the 76th entry is dropped", font_table(many) + select(76, 240), {"font(Courier 12 0)"}},
        {"a second table replaces the first",
         times + font_table({{3, "Symbol"}}) + select(1, 240) + select(3, 240),
         {"font(Courier 12 0)", "font(Symbol 12 0)"}},
        {"an entry cut short at the tag's end",
         tag("FDT", {"3", "0", "0", "5", "Arial"}) + select(5, 240) + "b",
         {"font(Arial 12 0)", "text(b)"}},
        {"a face name with an embedded character tag",
         tag("FDT", {"1", "0", "0", "2", "Ti" + tag("UCS", {"6D"}) + "es", "0"}) + select(2, 240),
         {"font(Times 12 0)"}},
        {"a table after a field that left a parameter missing",
         tag("DTF") + times + select(1, 240) + "c",
         {"font(Times 12 0)", "text(c)"}},
    };
    // A run has to start without the fonts of the one before: "no font table" expects Courier for
    // id 1, which the preceding case had bound to Times.
    for (const TagCase& c : cases) {
        run(c);
    }
}

// An entry count from the stream ends where the parameters do, however large.
TEST_F(CharTagsTest, AHugeEntryCountEndsAtTheTagsEnd) {
    // One entry follows a count of 2147483647. The font and the text after the tag show that the
    // entry was kept and that reading went on in the right place.
    const std::string input =
        tag("FDT", {"2147483647", "0", "0", "4", "Courier", "0"}) + select(4, 240) + "d";
    const auto start = std::chrono::steady_clock::now();
    run({"count 2147483647", input, {"font(Courier 12 0)", "text(d)"}});
    // The limit is generous because it only has to tell a loop that stops with the parameters from
    // one that runs through the whole count.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(CharTagsTest, Colours) {
    // The parameters are flags, red, green, blue. A missing green or blue is FF if bit 2 or bit 1
    // of the flags is set, else 00: flags 6 with red 128 gives 80FF00, flags 1 gives 0000FF. Given
    // values are cut to a byte, so 300 (0x12C) becomes 2C.
    const std::vector<TagCase> cases = {
        {"flags 6 and only red", tag("BCL", {"6", "128"}), {"colour(80FF00)"}},
        {"no parameters", tag("BCL"), {"colour(FFFFFF)"}},
        {"flags 1, nothing else", tag("BCL", {"1"}), {"colour(0000FF)"}},
        {"all components", tag("BCL", {"0", "1", "2", "3"}), {"colour(010203)"}},
        {"values keep their low eight bits",
         tag("BCL", {"0", "300", "0", "511"}),
         {"colour(2C00FF)"}},
        {"black again",
         tag("BCL", {"0", "255", "0", "0"}) + "r" + tag("ECL") + "k",
         {"colour(FF0000)", "text(r)", "colour(000000)", "text(k)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(CharTagsTest, CharacterTags) {
    // Expected bytes are in page 850: the cent sign is 9B in page 437 but BD there, and E9 of page
    // 819 becomes 82. When XCS can be translated, the one character after it is dropped as its
    // fallback, so "ex" leaves x; with an unknown page the fallback stays. A tag that is no
    // character, such as BUL, is not swallowed as a fallback.
    const std::vector<TagCase> cases = {
        {"HEX translated from page 437",
         tag("HEX", {"9B"}) + tag("HEX", {"82"}),
         {"text(<BD><82>)"}},
        {"HEX without a code", tag("HEX"), {"text(<FF>)"}},
        {"UCS codes, the peseta sign has no cell",
         tag("UCS", {"82", "9C", "9E"}),
         {"text(<82><9C><00>)"}},
        {"UCS ending in a 0", tag("UCS", {"41", "0"}) + "b", {"text(Ab)"}},
        {"UCS after a field that left a parameter missing",
         tag("DTF") + tag("UCS", {"41", "42"}),
         {"text(AB)"}},
        {"XCS in the engine's page, its fallback letter dropped",
         tag("XCS", {"850", "82"}) + "e",
         {"text(<82>)"}},
        {"XCS from Windows 1252", tag("XCS", {"819", "E9"}) + "e" + "x", {"text(<82>x)"}},
        {"XCS of an unknown page with a HEX fallback",
         tag("XCS", {"1234", "41"}) + tag("HEX", {"82"}) + "x",
         {"text(<82>x)"}},
        {"XCS of an unknown page with a letter fallback",
         tag("XCS", {"1234", "41"}) + "yz",
         {"text(yz)"}},
        {"XCS without a fallback before the next tag",
         tag("XCS", {"1234", "41"}) + tag("BUL") + "a",
         {"underline_on", "text(a)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

// A character made by a tag ends a word as a plain one does, so a soft line end after it
// still becomes a word space.
TEST_F(CharTagsTest, TagCharactersCountAsTheLastCharacter) {
    // The blank before the tag matters: if the tag's character were not noted, the reader would
    // still see a blank as the last one and add no space, giving "a Ab". The hyphen case works the
    // other way: after a hyphen no space is due, but a remembered "a" would bring one.
    const std::vector<TagCase> cases = {
        {"UCS", "a " + tag("UCS", {"41"}) + tag("SNL") + "b", {"text(a A b)"}},
        {"HEX", "a " + tag("HEX", {"42"}) + tag("SNL") + "b", {"text(a B b)"}},
        {"XCS", "a " + tag("XCS", {"850", "43"}) + tag("SNL") + "b", {"text(a C b)"}},
        {"a hyphen by UCS", "a" + tag("UCS", {"2D"}) + tag("SNL") + "b", {"text(a-b)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(CharTagsTest, BoldAndItalic) {
    // The last number of a font item is the style, 1 for bold plus 2 for italic. Ending bold while
    // italic is on must therefore go from 3 to 2, not to 0.
    run({"styles added and removed",
         font_table({{1, "Times"}}) + select(1, 240) + tag("BBT") + "x" + tag("ITO") + "y" +
             tag("EBT") + "z" + tag("ITF"),
         {"font(Times 12 0)", "font(Times 12 1)", "text(x)", "font(Times 12 3)", "text(y)",
          "font(Times 12 2)", "text(z)", "font(Times 12 0)"}});
    run({"a selected font keeps the style",
         tag("ITO") + select(1, 280),
         {"font(Courier 10 2)", "font(Courier 14 2)"}});
}

// Small caps scale the font down and the end brings back the very font of the start, not
// a size rounded twice.
TEST_F(CharTagsTest, SmallCapsRoundTrip) {
    struct Row {
        int points, small;
    };
    // The small size is 80 percent, rounded: 12 gives 9.6, so 10. Scaling back would not do, as 13
    // becomes 10 and 125 percent of that comes out as 12.
    for (const Row row : {Row{8, 6}, Row{10, 8}, Row{12, 10}, Row{13, 10}, Row{18, 14}}) {
        const std::string size = std::to_string(row.points);
        const std::string small = std::to_string(row.small);
        run({"round trip",
             select(1, row.points * 20) + tag("BCS") + "x" + tag("ECS") + "y",
             {"font(Courier " + size + " 0)", "font(Courier " + small + " 0)", "text(x)",
              "font(Courier " + size + " 0)", "text(y)"},
             nullptr,
             [](FrameRecord& main) { EXPECT_EQ(main.requested_attributes & 0x40, 0); }});
    }
    // The new font makes the one saved at the start out of date, so the end works from the current
    // size: 16 becomes 20 instead of returning to 10.
    run({"a font change inside small caps: the end scales by 125 percent",
         select(1, 200) + tag("BCS") + select(1, 320) + tag("ECS"),
         {"font(Courier 10 0)", "font(Courier 8 0)", "font(Courier 16 0)", "font(Courier 20 0)"}});
    // 125 percent of 10 is 12.5, and the item shows 12.
    run({"an end without a start scales by 125 percent",
         select(1, 200) + tag("ECS"),
         {"font(Courier 10 0)", "font(Courier 12 0)"}});
}

TEST_F(CharTagsTest, CapitalsAreDrawnUpperCase) {
    // The items keep the letters as typed, and switching capitals on and off does not split the
    // text item. The change to upper case shows only in what is drawn.
    run({"capitals",
         tag("BCU") + "ab" + tag("ECU") + "cd" + tag("BCS") + "ef" + tag("ECS"),
         {"text(abcd)", "font(Courier 8 0)", "text(ef)", "font(Courier 10 0)"}},
        true);
    // The pieces are joined first, so the check does not depend on how the line is divided into
    // drawing calls.
    std::string drawn;
    for (const auto& text : device.texts) {
        drawn += text.text;
    }
    EXPECT_EQ(drawn, "ABcdEF");
}

TEST_F(CharTagsTest, AttributeItems) {
    const std::vector<TagCase> cases = {
        {"strike-through, superscript, subscript",
         tag("BSO") + "a" + tag("ESO") + tag("SPS") + "b" + tag("EPS") + tag("SBS") + "c" +
             tag("EBS"),
         {"strike_on", "text(a)", "strike_off", "superscript_on", "text(b)", "superscript_off",
          "subscript_on", "text(c)", "subscript_off"}},
        {"underline tags",
         tag("BUL") + "a" + tag("EUL") + tag("BDU") + "b" + tag("EDU"),
         {"underline_on", "text(a)", "underline_off", "underline_on", "text(b)", "underline_off"}},
        {"revision marks",
         tag("BRL") + "new" + tag("ERL"),
         {"revision(1)", "text(new)", "revision(0)"}},
        {"the page number consumes its tag",
         "p" + tag("PPN") + "q",
         {"text(p)", "page_number", "text(q)"}},
        {"the page number's parameters are not text",
         tag("PPN", {"junk", "1"}) + "q",
         {"page_number", "text(q)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(CharTagsTest, UnderlineModes) {
    // The returned check runs after this call has ended, so it holds its own copy of the expected
    // value.
    const auto mode = [](int expected) {
        return [expected](FrameRecord& main) { EXPECT_EQ(main.underline_mode, expected); };
    };
    // The second parameter selects the mode: below 2 the frame stores 1, words only, otherwise or
    // when it is missing 0. SUM by itself hands over no item, so the frame is the only place to
    // see it.
    const std::vector<TagCase> cases = {
        {"mode 1: words only", tag("SUM", {"0", "1"}), {}, nullptr, mode(1)},
        {"mode 0 is below 2 too", tag("SUM", {"0", "0"}), {}, nullptr, mode(1)},
        {"mode 2: continuous", tag("SUM", {"0", "2"}), {}, nullptr, mode(0)},
        {"one parameter: continuous", tag("SUM", {"1"}), {}, nullptr, mode(0)},
        {"BDU switches back to continuous",
         tag("SUM", {"0", "1"}) + tag("BDU"),
         {"underline_on"},
         nullptr,
         mode(0)},
        {"BUL keeps the mode",
         tag("SUM", {"0", "1"}) + tag("BUL"),
         {"underline_on"},
         nullptr,
         mode(1)},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

// Words-only underline leaves the blanks bare: two words give two rules, continuous
// underline one.
TEST_F(CharTagsTest, WordsOnlyUnderlineDrawsARulePerWord) {
    struct Row {
        const char* what;
        std::string mode;
        std::size_t rules;
    };
    // Both rows first ask for words only. The second gets a single rule because BDU sets the mode
    // back, which ties the stored mode to the drawing.
    for (const Row& row : {Row{"words only", tag("SUM", {"0", "1"}) + tag("BUL"), 2},
                           Row{"continuous", tag("SUM", {"0", "1"}) + tag("BDU"), 1}}) {
        run({row.what,
             row.mode + "ab cd" + tag("EUL") + tag("HNL"),
             {"underline_on", "text(ab cd)", "underline_off", "new_line"}},
            true);
        EXPECT_EQ(device_calls("horizontal_rule(").size(), row.rules) << row.what;
    }
}

} // namespace
