// The option parser: the letters, prefixes and case, continuation words, options files.
#include <unistd.h>

#include "tests/runtime/runtime_fixture.h"

namespace {

class OptionsTest : public rt::RuntimeTest {};

// An argument vector: slot 0 empty, slot 1 the output name, then the options.
struct Argv {
    // Owns the characters. slots points into these strings and the parser keeps output_name as
    // such a pointer, so an Argv must outlive the checks on the record, and a copy would still
    // point into the original.
    std::vector<std::string> text;
    std::vector<char*> slots;
    explicit Argv(std::vector<std::string> options, std::string output = "out.pdf") {
        text.push_back("");
        text.push_back(std::move(output));
        for (auto& o : options) {
            text.push_back(std::move(o));
        }
        // The pointers are taken after the last push_back, since a growing vector moves its
        // strings and would leave earlier pointers dangling.
        for (auto& t : text) {
            slots.push_back(t.data());
        }
        slots.push_back(nullptr);
    }
    // Passes the count and address of the options alone. The parser finds the output name one slot
    // before that address, so the pointer must lie inside a full vector.
    int parse() { return parse_arguments(static_cast<int>(text.size()) - 2, slots.data() + 2); }
};

bool progress_off() {
    return (ds().options.flags & 0x80) != 0;
}

struct OptionCase {
    const char* what;
    std::vector<std::string> options;
    std::string intermediate; // "" = unchanged
    std::string v_text;
    int delete_intermediate;
    bool no_progress;
};

TEST_F(OptionsTest, OptionListsSetTheRecord) {
    const std::string keep = ds().options.intermediate_name;
    const std::string long_name = dir.file(std::string(300, 'n') + ".tmp");
    // The continuation cases use dt as a probe: parsed as an option it sets delete_intermediate to
    // 0, taken in as text it leaves the 1. /S continues when two characters follow the letter and
    // /X when three do, while the /SET form does not continue. A word with a prefix ends the
    // continuation and is parsed itself, so /N still works after /Sxy abc dt.
    const OptionCase cases[] = {
        {"slash DT", {"/DT"}, "", "0", 0, false},
        {"dash lower dt", {"-dt"}, "", "0", 0, false},
        {"bare dt", {"dt"}, "", "0", 0, false},
        {"mixed Dt", {"Dt"}, "", "0", 0, false},
        {"leading blanks", {"   /DT"}, "", "0", 0, false},
        {"D alone", {"/D"}, "", "0", 1, false},
        {"T= sets the name", {"/T=a/b.tmp"}, "a/b.tmp", "0", 1, false},
        {"later T= wins", {"/T=first", "-t=second"}, "second", "0", 1, false},
        {"long T= is not cut", {"/T=" + long_name}, long_name, "0", 1, false},
        {"T without =", {"/Tx"}, "", "0", 1, false},
        {"V text", {"/V1 5 3"}, "", "1 5 3", 1, false},
        {"V cut to 29", {"/V" + std::string(40, '7')}, "", std::string(29, '7'), 1, false},
        {"shell slots", {"/V0", "/B", "/T=in.tmp"}, "in.tmp", "0", 1, false},
        {"N", {"/N"}, "", "0", 1, true},
        {"n lower", {"-n"}, "", "0", 1, true},
        {"NR", {"/NRtext"}, "", "0", 1, false},
        {"S continues over bare words", {"/Sxy", "abc", "dt", "/N"}, "", "0", 1, true},
        {"a prefix ends the continuation", {"/Sxy", "/X", "dt"}, "", "0", 0, false},
        {"S with one character", {"/Sx", "dt"}, "", "0", 0, false},
        {"SET form", {"/SETxx", "dt"}, "", "0", 0, false},
        {"X with two characters", {"/Xab", "dt"}, "", "0", 0, false},
        {"X with three characters", {"/Xabc", "dt", "n"}, "", "0", 1, false},
        {"hidden subdisp", {"//***"}, "", "0", 1, false},
        {"unknown letters", {"/H", "/Zzz", "-K=1", "", "/", "?"}, "", "0", 1, false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A data segment for each case keeps options from carrying over; the name is set to a
        // known value so that an unchanged one can be recognised.
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        ds().options.intermediate_name = keep;
        Argv argv(c.options);
        EXPECT_EQ(argv.parse(), 0);
        EXPECT_EQ(ds().options.intermediate_name, c.intermediate.empty() ? keep : c.intermediate);
        EXPECT_EQ(ds().options.v_text, c.v_text);
        EXPECT_EQ(ds().options.delete_intermediate, c.delete_intermediate);
        EXPECT_EQ(progress_off(), c.no_progress);
        // Compares pointers, not text: output_name must be the slot itself.
        EXPECT_EQ(ds().options.output_name, argv.slots[1]);
    }
}

TEST_F(OptionsTest, ContinuationWordsAreKeptWithTheirOption) {
    Argv argv({"/Sxy", "abc", "/Xlong", "one", "two"});
    argv.parse();
    EXPECT_EQ(ds().options.s_text, "xy abc");
    EXPECT_EQ(ds().options.x_text, "long one two");
}

TEST_F(OptionsTest, EachOptionGivesItsBits) {
    // A longer form can differ from its first letter: /N gives 0x80 but /NR 0x200, and /RL gives
    // 0x100 while /RL=x gives 0. A result of 0 means no flag bits, not no effect, since /DT
    // changes a field and returns none.
    const struct {
        const char* text;
        unsigned bits;
    } cases[] = {
        {"/A", 0x4000},    {"/Axyz", 0x4000}, {"/B", 0x1},   {"/Bx", 0x1},       {"/BT", 0},
        {"/bt=x", 0},      {"/BP=3", 0},      {"/CP850", 0}, {"/CDC", 0},        {"/E=x", 0},
        {"/F x", 0},       {"/G1", 0},        {"/I", 0x2},   {"/Ix", 0x2},       {"/IF", 0x2000},
        {"/INx=5", 0x400}, {"/IN", 0},        {"/L x", 0},   {"/MZ x", 0},       {"/N", 0x80},
        {"/Nx", 0x80},     {"/NR", 0x200},    {"/OO", 0},    {"/OUab=3", 0x400}, {"/OU=3", 0},
        {"/P", 0x40},      {"/PC", 0x28},     {"/PE", 0x8},  {"/PE=x", 0x8},     {"/PID=4", 0},
        {"/Px", 0},        {"/Q 3", 0},       {"/R", 0x100}, {"/Rx", 0x100},     {"/RL", 0x100},
        {"/RL=x", 0},      {"/RF", 0},        {"/RF=x", 0},  {"/RULE=x", 0},     {"/TW", 0x1000},
        {"/tw", 0x1000},   {"/W", 0},         {"/Y", 0},     {"/U", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        EXPECT_EQ(parse_option(c.text), c.bits);
    }
}

TEST_F(OptionsTest, FlagsStartAgainAtOneButNamesStay) {
    Argv first({"/N", "/T=kept.tmp", "/V9"});
    first.parse();
    // A parse starts the flags at 1, so /N makes 0x1 | 0x80 = 0x81. The second parse loses the
    // 0x80 again.
    EXPECT_EQ(ds().options.flags, 0x81u);
    Argv second({"/B"});
    second.parse();
    EXPECT_EQ(ds().options.flags, 0x1u);
    EXPECT_EQ(ds().options.intermediate_name, "kept.tmp");
    EXPECT_EQ(ds().options.v_text, "9");
}

TEST(NextLine, CopiesOneLineAndSkipsTheLineEnds) {
    std::string line;
    // The whole run of line ends is skipped at once, so blank lines do not come out as empty
    // options. After the last line the returned pointer stands on the closing NUL.
    const char* text = "/DT\r\n\r\n\nT=x\n";
    const char* rest = next_line(text, line);
    EXPECT_EQ(line, "/DT");
    EXPECT_STREQ(rest, "T=x\n");
    rest = next_line(rest, line);
    EXPECT_EQ(line, "T=x");
    EXPECT_STREQ(rest, "");
}

TEST_F(OptionsTest, OptionsFileStopsAtCtrlZ) {
    const std::string name = dir.file("opts.txt");
    const std::string target = dir.file("named.tmp");
    // Neither /N nor /V7 behind the 0x1A takes effect: the result lacks 0x80 and v_text keeps its
    // starting value.
    rt::write_file(name, "/DT\r\n\r\nT=" + target + "\r\n\x1A/N\r\n/V7\r\n");
    EXPECT_EQ(parse_option(("/C" + name).c_str()), 0u);
    EXPECT_EQ(ds().options.delete_intermediate, 0);
    EXPECT_EQ(ds().options.intermediate_name, target);
    EXPECT_EQ(ds().options.v_text, "0");
    EXPECT_EQ(read_options_file(name.c_str()), 0u);
}

TEST_F(OptionsTest, OptionsFileReturnsTheBitsOfItsLines) {
    const std::string name = dir.file("bits.txt");
    rt::write_file(name, "  /N\n-TW\nbt\n");
    // The bits of the lines are combined: 0x80 from /N and 0x1000 from -TW, with none from bt.
    EXPECT_EQ(parse_option(("-c=" + name).c_str()), 0x1080u);
    // A NUL byte ends the options, and the parse still ends.
    rt::write_file(name, std::string("/PE\n\0/TW\n", 9));
    // The explicit length of 9 puts the NUL and the line behind it into the file; a result without
    // 0x1000 shows that /TW was not reached.
    EXPECT_EQ(read_options_file(name.c_str()), 0x8u);
}

TEST_F(OptionsTest, MissingOptionsFileChangesNothing) {
    EXPECT_EQ(parse_option(("/C=" + dir.file("absent.txt")).c_str()), 0u);
    EXPECT_EQ(parse_option("/C"), 0u);
    EXPECT_EQ(ds().options.delete_intermediate, 1);
}

TEST_F(OptionsTest, OutputSlotNamingAnOptionsFileIsReadToo) {
    const std::string name = dir.file("slot1.txt");
    rt::write_file(name, "/DT\n/N\n");
    Argv argv({"/V0"}, "-c=" + name);
    argv.parse();
    EXPECT_EQ(ds().options.delete_intermediate, 0);
    EXPECT_TRUE(progress_off());
    EXPECT_STREQ(ds().options.output_name, argv.slots[1]);
    // Any other output name is only the output name.
    Argv plain({"/V0"}, "-cx=" + name);
    plain.parse();
    // The flags began again in this parse, so 0x80 could only come from the file.
    // delete_intermediate would prove nothing, being still 0 from the first parse.
    EXPECT_FALSE(progress_off());
}

TEST_F(OptionsTest, OptionsFilesNamingEachOtherEnd) {
    const std::string a = dir.file("a.txt");
    const std::string b = dir.file("b.txt");
    const std::string self = dir.file("self.txt");
    rt::write_file(a, "/C=" + b + "\n/N\n");
    rt::write_file(b, "/C=" + a + "\n/DT\n");
    rt::write_file(self, "/C" + self + "\n/TW\n");
    // The nesting must end without losing the lines after a /C line: 0x80 comes from the /N in a,
    // and the /DT in b sets delete_intermediate to 0.
    EXPECT_EQ(read_options_file(a.c_str()), 0x80u);
    EXPECT_EQ(ds().options.delete_intermediate, 0);
    EXPECT_EQ(read_options_file(self.c_str()), 0x1000u);
}

TEST_F(OptionsTest, LongOptionsFileLineIsParsedWhole) {
    const std::string name = dir.file("long.txt");
    const std::string target = dir.file(std::string(1500, 'q'));
    rt::write_file(name, "/T=" + target + "\r\n/V" + std::string(2000, 'v') + "\r\n");
    read_options_file(name.c_str());
    EXPECT_EQ(ds().options.intermediate_name, target);
    EXPECT_EQ(ds().options.v_text, std::string(29, 'v'));
}

// C followed by P is the code-page form and reads no file; C followed by anything else
// names the file.
TEST_F(OptionsTest, CodePageFormReadsNoFile) {
    // With a null buffer getcwd allocates the result, hence the free below. The test changes
    // directory because the options name their files by bare relative names.
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The contents tell the readings apart: P850 would return 0x80, while 850 sets
    // delete_intermediate to 0.
    rt::write_file("P850", "/N\n");
    rt::write_file("850", "/DT\n");
    const unsigned code_page = parse_option("/CP850");
    const unsigned named = parse_option("/c850");
    // Goes back before the results are checked, as the working directory belongs to the whole
    // process.
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
    EXPECT_EQ(code_page, 0u);
    EXPECT_EQ(named, 0u);
    EXPECT_EQ(ds().options.delete_intermediate, 0);
}

} // namespace
