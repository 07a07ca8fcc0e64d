// The command-line host, run as a user runs it, over the test filter library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pdf_tools.h"

namespace {

// The host is taken from the build tree, so the tests run the program just built and not an
// installed one.
std::string host() {
    return pdftools::build_dir() + "/bin/krvhost";
}

TEST(Krvhost, ReportsTheCodeItsMeaningAndProgressAndExitsWithTheCode) {
    pdftools::TempDir dir;
    const std::string library = dir.file("KRVTEST.so");
    pdftools::write_file(library, pdftools::read_file(pdftools::filter_library("KRVTEST")));
    const std::string output = dir.file("out.txt");

    // Each -o value reaches the library as an argument of its own. @progress makes the scripted
    // main report progress, while @plain matches none of its commands and is only recorded.
    pdftools::CommandResult r =
        pdftools::run_command({host(), "-f", "Adobe PDF Graphics", "-o", "@progress", "-o",
                               "@plain", library, "", output});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "conversion code 0: success\n");
    // rfind with position 0 matches at the start only, so these must be the first lines on
    // standard error. The result line goes to standard output.
    EXPECT_EQ(r.err.rfind("progress 0%\nprogress 2%\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("progress 100%\n"), std::string::npos) << r.err;
    // The scripted main writes argc and then one slot a line. The output path is in slot 1, and
    // the two options come last in the order given.
    EXPECT_EQ(pdftools::read_file(output),
              "argc=6\n\n" + output + "\n/V0\n/B\n@progress\n@plain\n");

    r = pdftools::run_command({host(), "--quiet", "--option", "@return=14", library, "", output});
    EXPECT_EQ(r.exit_code, 14);
    EXPECT_EQ(r.out, "conversion code 14: the paper options cannot be used\n");
    EXPECT_EQ(r.err, "");

    // @exit leaves through exit_conversion from nested calls instead of returning. An exit status
    // keeps only the low 8 bits, so -3 becomes 256 - 3 = 253, while the printed line still shows
    // the signed code.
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
    EXPECT_EQ(r.err, "krvhost: expected LIBRARY INPUT OUTPUT (see krvhost --help)\n");

    pdftools::TempDir dir;
    // A library that cannot be loaded has its own exit code, 125, and the output file must not
    // have been created.
    r = pdftools::run_command({host(), dir.file("missing.so"), "", dir.file("out")});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_NE(r.err.find("cannot load"), std::string::npos);
    EXPECT_TRUE(dir.entries().empty());
}

// What a new user meets: the help says the input is deleted unless DT is given; a usage
// error is one line; a format the library does not list and a file that cannot be opened
// are explained; a bare library name found in the current directory is that file.
TEST(Krvhost, TellsANewUserWhatHappens) {
    pdftools::TempDir dir;
    const std::string qpx = pdftools::filter_library("QPX612T");
    pdftools::write_file(dir.file("QPX612T.so"), pdftools::read_file(qpx));
    // The input is a copy because a conversion may delete it, and the example in the source tree
    // must survive.
    pdftools::write_file(dir.file("in.twg"), pdftools::read_file(std::string(KRV_SOURCE_DIR) +
                                                                 "/examples/example.twg"));
    // exec replaces the shell with the host, so the exit code seen by the test is the host's own.
    // The cd makes bare names resolve in the temporary directory.
    const std::string in_dir = "cd '" + dir.path() + "' && exec '" + host() + "' ";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int exit_code;
        // Each listed text must occur somewhere in the stream; an empty list checks nothing.
        std::vector<std::string> out; // texts the standard output holds
        std::vector<std::string> err; // texts the standard error holds
    };
    // The cases share in.twg, so those that convert it pass DT. Without it the first success would
    // delete the input and the later cases would fail with code 1. The missing-input case needs no
    // DT, as its file never exists.
    const Case cases[] = {
        {"help",
         {host(), "--help"},
         0,
         {"deletes INPUT once it has converted it", "option DT (-o DT), which keeps the input"},
         {}},
        {"usage error",
         {host(), "--push", "0", "a", "b", "c"},
         64,
         {},
         {"krvhost: the block size must be a number from 1 up (see krvhost --help)\n"}},
        {"unknown format",
         {host(), "-q", "-f", "foo", "-o", "DT", qpx, dir.file("in.twg"), dir.file("f.pdf")},
         0,
         {"conversion code 0"},
         {"the library lists no format named \"foo\"", "it lists \"Adobe PDF Graphics\"",
          "it will use \"foo\" itself as the format value"}},
        {"a value as the format",
         {host(), "-q", "-f", "0", "-o", "DT", qpx, dir.file("in.twg"), dir.file("v.pdf")},
         0,
         {"conversion code 0"},
         {"which is the value of its format \"Adobe PDF Graphics\""}},
        {"missing input",
         {host(), "-q", qpx, dir.file("missing.twg"), dir.file("m.pdf")},
         1,
         {"conversion code 1"},
         {"the input " + dir.file("missing.twg") + " cannot be read: No such file"}},
        {"output in a missing directory",
         {host(), "-q", "-o", "DT", qpx, dir.file("in.twg"), dir.file("no/o.pdf")},
         1,
         {"conversion code 1"},
         {"the output " + dir.file("no/o.pdf") + " cannot be written: " + dir.file("no") +
          ": No such file"}},
        {"bare library name",
         {"sh", "-c", in_dir + "-q -o DT QPX612T.so in.twg bare.pdf"},
         0,
         {"conversion code 0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdftools::CommandResult r = pdftools::run_command(c.argv);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const std::string& text : c.out) {
            EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        }
        for (const std::string& text : c.err) {
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        }
        // The full usage text must not appear on standard error in any case; --help prints it on
        // standard output.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
    // The last case names its output without a directory, so finding the file here also shows that
    // it was written to the current directory.
    EXPECT_TRUE(pdftools::qpdf_check(dir.file("bare.pdf")));
}

} // namespace
