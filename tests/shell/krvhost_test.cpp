// The command-line host, run as a user runs it, over the test filter library.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pdf_tools.h"

namespace {

std::string host() {
    return pdftools::build_dir() + "/bin/krvhost";
}

TEST(Krvhost, ReportsTheCodeItsMeaningAndProgressAndExitsWithTheCode) {
    pdftools::TempDir dir;
    const std::string library = dir.file("KRVTEST.so");
    pdftools::write_file(library, pdftools::read_file(pdftools::filter_library("KRVTEST")));
    const std::string output = dir.file("out.txt");

    pdftools::CommandResult r =
        pdftools::run_command({host(), "-f", "Adobe PDF Graphics", "-o", "@progress", "-o",
                               "@plain", library, "", output});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "conversion code 0: success\n");
    EXPECT_EQ(r.err.rfind("progress 0%\nprogress 2%\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("progress 100%\n"), std::string::npos) << r.err;
    EXPECT_EQ(pdftools::read_file(output),
              "argc=6\n\n" + output + "\n/V0\n/B\n@progress\n@plain\n");

    r = pdftools::run_command({host(), "--quiet", "--option", "@return=14", library, "", output});
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.out, "conversion code 14: the paper options cannot be used\n");
    EXPECT_EQ(r.err, "");

    r = pdftools::run_command({host(), "-q", "-o", "@exit=-3", library, "", output});
    EXPECT_EQ(r.exit_code, 253);
    EXPECT_NE(r.out.find("code -3"), std::string::npos);
    std::remove(output.c_str());
}

TEST(Krvhost, HelpUsageErrorsAndAMissingLibrary) {
    pdftools::CommandResult r = pdftools::run_command({host(), "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: krvhost"), std::string::npos);

    r = pdftools::run_command({host(), "only-one-argument"});
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_NE(r.err.find("usage: krvhost"), std::string::npos);

    pdftools::TempDir dir;
    r = pdftools::run_command({host(), dir.file("missing.so"), "", dir.file("out")});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos);
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
