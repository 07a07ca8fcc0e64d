// krvhost's 16-bit mode: one-shot, push and Filter API conversions of a picture give the
// same valid PDF file, and a failing conversion reports its code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host16/host16_support.h"
#include "tests/support/pdf_tools.h"

namespace {

// Drives the krvhost program from the build directory against the QPX612T16 library and judges
// each run by its exit code and standard output. Both tests put the input into a temporary
// directory, then build the arguments in one order: program, common flags, mode flags, library,
// input, output. One test also compares the PDF bytes between modes.
std::string krvhost() {
    return pdftools::build_dir() + "/bin/krvhost";
}

TEST(Krvhost16, EveryModeGivesTheSameFile) {
    pdftools::TempDir dir;
    const std::string input = dir.file("in.twg");
    pdftools::write_file(input, host16test::pictures()[0].bytes);
    const std::string library = pdftools::filter_library("QPX612T16");
    struct Case {
        const char* name;
        std::vector<std::string> flags;
    } cases[] = {
        {"one-shot", {"-o", "DT"}},
        {"push in blocks of 7", {"--push", "7"}},
        {"push in blocks of 65535", {"--push", "65535"}},
        {"filter", {"--filter"}},
    };
    std::string first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {krvhost(), "--16", "-q"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        // The case name is part of the file name, so a mode that writes nothing cannot pass on an
        // earlier mode's output.
        const std::string out = dir.file(std::string(c.name) + ".pdf");
        argv.insert(argv.end(), {library, input, out});
        pdftools::CommandResult run = pdftools::run_command(argv);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "conversion code 0\n");
        const std::string bytes = pdftools::read_file(out);
        // The one-shot output becomes the reference; later modes must match it byte for byte, so
        // one qpdf check is enough.
        if (first.empty()) {
            first = bytes;
            EXPECT_TRUE(pdftools::qpdf_check(out));
        }
        EXPECT_EQ(bytes, first);
    }
}

TEST(Krvhost16, ReportsTheCode) {
    pdftools::TempDir dir;
    const std::string input = dir.file("in.twg");
    pdftools::write_file(input, "no picture\n");
    const std::string library = pdftools::filter_library("QPX612T16");
    // Only the first list spells out its type, which fixes the element type for the other two.
    for (std::vector<std::string> flags :
         {std::vector<std::string>{"-o", "DT"}, {"--push", "100"}, {"--filter"}}) {
        std::vector<std::string> argv = {krvhost(), "--16", "-q"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.insert(argv.end(), {library, input, dir.file("out.pdf")});
        pdftools::CommandResult run = pdftools::run_command(argv);
        // The exit code carries the conversion code itself, not just success or failure.
        EXPECT_EQ(run.exit_code, 9) << flags[0];
        EXPECT_EQ(run.out, "conversion code 9\n") << flags[0];
    }
}

} // namespace
