// The command-line host's push mode and information query, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include "tests/push/push_support.h"

namespace {

std::string host() {
    return pdftools::build_dir() + "/bin/krvhost";
}

TEST(KrvhostPush, PushesTheInputInBlocksOfTheGivenSize) {
    pushtest::Watchdog watchdog(60);
    pdftools::TempDir dir;
    const std::string data = pushtest::test_bytes(10000, 41);
    pdftools::write_file(dir.file("in.bin"), data);
    struct Case {
        const char* size;
        const char* report;
    };
    // The expected count is 10000 divided by the size and rounded up: 4096 gives 4096 + 4096 +
    // 1808, so 3 blocks, and 20000 exceeds the whole input, so 1. The end is reported apart and
    // not counted as a block.
    const Case cases[] = {
        {"1", "push conversion: 10000 bytes in 10000 blocks and the end, stopped\n"},
        {"4096", "push conversion: 10000 bytes in 3 blocks and the end, stopped\n"},
        {"20000", "push conversion: 10000 bytes in 1 blocks and the end, stopped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Without this, a run that writes nothing would pass on the output of the run before.
        std::remove(dir.file("out.bin").c_str());
        pdftools::CommandResult r = pdftools::run_command(
            {host(), "--push", c.size, "-o", "READ=3000", pushtest::copy_library(),
             dir.file("in.bin"), dir.file("out.bin")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.report);
        EXPECT_EQ(pdftools::read_file(dir.file("out.bin")), data);
    }
    // Zero, a negative size and a number with a trailing letter are refused with 64.
    for (const char* bad : {"0", "-3", "7x"}) {
        pdftools::CommandResult r = pdftools::run_command(
            {host(), "--push", bad, pushtest::copy_library(), dir.file("in.bin"), dir.file("o")});
        EXPECT_EQ(r.exit_code, 64) << bad;
    }
    // A good size with a missing input gives 125, which tells it apart from a refused argument.
    pdftools::CommandResult r = pdftools::run_command(
        {host(), "--push", "7", pushtest::copy_library(), dir.file("missing"), dir.file("o")});
    EXPECT_EQ(r.exit_code, 125);
    // The good runs left out.bin; once it is gone only the input may remain, so neither the
    // refused runs nor the one without input left a file named o.
    std::remove(dir.file("out.bin").c_str());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.bin"});
}

TEST(KrvhostInfo, ListsTheFormatsOfTheLibrary) {
    pdftools::CommandResult r =
        pdftools::run_command({host(), "--info", pdftools::filter_library("QPX612T")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "formats: 1\n"
                     "format 0: name \"Adobe PDF Graphics\" value \"0\" extension \"PDF\"\n"
                     "display name: \"\" (none: a host shows the format names instead)\n"
                     "flags: 4 (the filter's flag word from its resources, reported as it "
                     "stands; krvhost does not act on it)\n");
    // A query without a library ends with the same code as a bad block size.
    r = pdftools::run_command({host(), "--info"});
    EXPECT_EQ(r.exit_code, 64);
}

} // namespace
