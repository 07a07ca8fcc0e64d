// Temporary names: the name format, the seed, taken names, and a directory where nothing
// can be created.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/runtime/runtime_fixture.h"

namespace {

using rt::RuntimeTest;

// Friday 2026-12-25 13:05:09.250.
void clock_13_05_09(unsigned char out[8]) {
    // In order: weekday with Sunday as 0, year less 1980 (46 for 2026), month, day, hour, minute,
    // second and fraction.
    const unsigned char stamp[8] = {5, 46, 12, 25, 13, 5, 9, 250};
    std::memcpy(out, stamp, 8);
}

class TempNameTest : public RuntimeTest {
  protected:
    TempNameTest() {
        // A counter of 0 makes the first name take its number from the clock; the fixture's 500000
        // would be used as it stands.
        ds().temp_names.counter = 0;
        ds().files.time_source = &clock_13_05_09;
    }
    std::string make(const std::string& path) {
        std::string name;
        EXPECT_EQ(make_temp_file_name(path.c_str(), name), 0);
        return name;
    }
};

TEST_F(TempNameTest, SeedFromTheTimeOfDayThenConsecutive) {
    unsigned char stamp[8];
    clock_13_05_09(stamp);
    // 13 * 65536 + 5 * 256 + 9 = 853257: hour, minute and second side by side as bytes; the date
    // and the fraction play no part.
    EXPECT_EQ(temp_name_seed(stamp), 853257u);
    const std::string first = make(dir.file("kvn99int.tmp"));
    const std::string second = make(dir.file("kvn99int.tmp"));
    EXPECT_EQ(first, dir.file("QZ853257.TMP"));
    EXPECT_EQ(second, dir.file("QZ853258.TMP"));
    struct stat info;
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TempNameTest, CounterKeepsItsLastSixDigits) {
    ds().temp_names.counter = 1234567;
    // 1234567 keeps 234567, and the 7 below is padded with zeros to six digits.
    EXPECT_EQ(make(dir.path() + "/"), dir.file("QZ234567.TMP"));
    ds().temp_names.counter = 7;
    EXPECT_EQ(make(dir.path() + "/"), dir.file("QZ000007.TMP"));
}

// The directory part ends at the last '\', '/' or ':'; without one the name lands in the
// current directory.
TEST_F(TempNameTest, NameGoesBesideThePath) {
    // One counter runs through all the cases, so each expected number is one above the last and
    // the order of the rows matters.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"name.tmp", "QZ853257.TMP"},        {"sub/name.tmp", "sub/QZ853258.TMP"},
        {"C:name.tmp", "C:QZ853259.TMP"},    {"sub/", "sub/QZ853260.TMP"},
        {"sub\\x.tmp", "sub\\QZ853261.TMP"}, {"", "QZ853262.TMP"},
    };
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    mkdir("sub", 0700);
    std::vector<std::string> made;
    for (const auto& c : cases) {
        std::string name;
        make_temp_file_name(c.path, name);
        made.push_back(name);
    }
    struct stat info;
    // A backslash is an ordinary character to a POSIX file system, so this file lies in the work
    // directory itself, not in sub. It must be looked up before close_all_files deletes it.
    const bool backslash_file_made = stat("sub\\QZ853261.TMP", &info) == 0;
    close_all_files(); // deletes them while the directory is still current
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i], cases[i].name);
    }
    EXPECT_TRUE(backslash_file_made);
}

TEST_F(TempNameTest, TakenNameIsSkippedAndLeftAlone) {
    const std::string taken = dir.file("QZ853257.TMP");
    rt::write_file(taken, "someone else's");
    const std::string target = dir.file("target");
    // The link's target does not exist, so a check that follows links would take the name for
    // free, and creating the file through it would make the target.
    ASSERT_EQ(symlink(target.c_str(), dir.file("QZ853258.TMP").c_str()), 0);
    // The intermediate name counts as taken although no such file exists, so the search passes
    // three numbers and ends at 853260.
    ds().options.intermediate_name = dir.file("QZ853259.TMP");

    EXPECT_EQ(make(dir.file("x")), dir.file("QZ853260.TMP"));
    EXPECT_EQ(rt::read_file(taken), "someone else's");
    struct stat info;
    EXPECT_NE(stat(target.c_str(), &info), 0) << "the planted link was followed";
    EXPECT_NE(lstat(dir.file("QZ853259.TMP").c_str(), &info), 0);

    close_all_files();
    // The runtime did not create these two, so the test removes them itself before the fixture
    // looks for leftover work files.
    std::remove(taken.c_str());
    std::remove(dir.file("QZ853258.TMP").c_str());
}

// Each name stays registered: the end of the conversion deletes it, also after its
// creator closed it.
TEST_F(TempNameTest, NamesAreDeletedAtTheEnd) {
    make(dir.file("a"));
    make(dir.file("b"));
    EXPECT_EQ(dir.work_files().size(), 2u);
    close_all_files();
    EXPECT_TRUE(dir.work_files().empty());
}

TEST_F(TempNameTest, NoFileCanBeCreatedEndsWithThree) {
    std::string name;
    // The directory is missing, so no number can succeed; the failure comes as an exit, not as a
    // return value.
    EXPECT_EQ(rt::exit_code([&] { make_temp_file_name(dir.file("missing/sub/x").c_str(), name); }),
              RC_WORK_FILE);
}

// Every number taken: the search gives up instead of running for ever.
TEST_F(TempNameTest, EveryNameTakenEndsWithThree) {
    rt::FakeIfs host;
    host.install();
    host.every_name_exists = true;
    std::string name;
    EXPECT_EQ(rt::exit_code([&] { make_temp_file_name("w/x", name); }), RC_WORK_FILE);
    EXPECT_TRUE(host.files.empty());
}

// One name the host cannot create is passed over like a taken one; the search goes on.
TEST_F(TempNameTest, NameThatCannotBeCreatedIsSkipped) {
    rt::FakeIfs host;
    host.install();
    host.open_failures = 1;
    std::string name;
    EXPECT_EQ(rt::exit_code([&] { make_temp_file_name("w/x", name); }), -1);
    EXPECT_EQ(name, "w/QZ853258.TMP");
    EXPECT_EQ(host.files.count(name), 1u);
    // The file must go while the host is still installed: the host's destructor clears ifs_set
    // before the fixture cleans up.
    close_all_files();
}

TEST_F(TempNameTest, HostFileSystemCreatesTheFile) {
    rt::FakeIfs host;
    host.install();
    host.files["w/QZ853257.TMP"] = {"old"};
    std::string name;
    make_temp_file_name("w/x", name);
    EXPECT_EQ(name, "w/QZ853258.TMP");
    ASSERT_EQ(host.files.count(name), 1u);
    EXPECT_EQ(host.files[name].bytes, "");
    EXPECT_EQ(host.files["w/QZ853257.TMP"].bytes, "old");
    close_all_files();
    EXPECT_EQ(host.files.count(name), 0u);
}

} // namespace
