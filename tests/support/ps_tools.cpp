// Ghostscript as the judge of PostScript output.
#include "tests/support/ps_tools.h"

#include <cstdio>
#include <sstream>

#include "tests/support/pdf_tools.h"

namespace pstools {

namespace {

// The command stops short of the input file: Ghostscript handles its arguments from left to right,
// so every option has to stand before the file it applies to. Callers append the PostScript file
// as the last argument.
std::vector<std::string> gs_command(const Paper& paper, const std::string& device,
                                    const std::string& output) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), paper.args.begin(), paper.args.end());
    argv.push_back("-sDEVICE=" + device);
    argv.push_back("-sOutputFile=" + output);
    return argv;
}

// Turns a finished run into a test result, with the exit status checked first so that a failed run
// is reported with both output streams. Pass true for stderr_allowed only when the device reports
// its results on standard error; the caller must then check that text itself.
testing::AssertionResult judge(const pdftools::CommandResult& run, bool stderr_allowed) {
    if (run.exit_code != 0)
        return testing::AssertionFailure()
               << "gs exited with " << run.exit_code << ": " << run.out << run.err;
    if (!stderr_allowed && !run.err.empty())
        return testing::AssertionFailure() << "gs wrote to standard error: " << run.err;
    // PostScript's standard error handler prints its report on standard output, so a clean exit
    // status is not enough. The match is case-sensitive and covers the whole output, so a program
    // that prints this word itself fails too.
    if (run.out.find("Error") != std::string::npos)
        return testing::AssertionFailure() << "gs reported: " << run.out;
    return testing::AssertionSuccess();
}

} // namespace

Paper letter_paper() {
    // The fixed-media switch holds the page to this size even if the program asks for another one.
    return {{"-sPAPERSIZE=letter", "-dFIXEDMEDIA"}};
}

Paper a4_paper() {
    return {{"-sPAPERSIZE=a4", "-dFIXEDMEDIA"}};
}

Paper legal_paper() {
    return {{"-sPAPERSIZE=legal", "-dFIXEDMEDIA"}};
}

Paper custom_paper(int width_points, int height_points) {
    return {{"-dDEVICEWIDTHPOINTS=" + std::to_string(width_points),
             "-dDEVICEHEIGHTPOINTS=" + std::to_string(height_points), "-dFIXEDMEDIA"}};
}

testing::AssertionResult gs_runs_cleanly(const std::string& ps, const Paper& paper) {
    if (testing::AssertionResult tool = pdftools::require_tool("gs"); !tool)
        return tool;
    std::vector<std::string> argv = gs_command(paper, "nullpage", "/dev/null");
    argv.push_back(ps);
    return judge(pdftools::run_command(argv), false);
}

testing::AssertionResult gs_print_pdf(const std::string& ps, const std::string& pdf,
                                      const Paper& paper) {
    if (testing::AssertionResult tool = pdftools::require_tool("gs"); !tool)
        return tool;
    std::vector<std::string> argv = gs_command(paper, "pdfwrite", pdf);
    argv.push_back(ps);
    return judge(pdftools::run_command(argv), false);
}

testing::AssertionResult gs_page_texts(const std::string& ps, const Paper& paper,
                                       std::vector<std::string>* pages) {
    if (testing::AssertionResult tool = pdftools::require_tool("gs"); !tool)
        return tool;
    pdftools::TempDir dir;
    // Four padded digits make the order of the names agree with the order of the pages through
    // page 9999; page 2 would otherwise sort after page 10.
    std::vector<std::string> argv = gs_command(paper, "txtwrite", dir.file("page%04d.txt"));
    argv.push_back(ps);
    if (testing::AssertionResult clean = judge(pdftools::run_command(argv), false); !clean)
        return clean;
    // Cleared only after a clean run, so a failure leaves the caller's vector as it was.
    pages->clear();
    for (const std::string& name : dir.entries())
        pages->push_back(pdftools::read_file(dir.file(name)));
    return testing::AssertionSuccess();
}

std::string squeeze_blanks(const std::string& text) {
    std::string result;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            // A blank is only noted here and written before the next visible character. Leading
            // blanks are never noted because the result is still empty, and trailing ones are
            // never written: " a \n b " gives "a b".
            blank = !result.empty();
            continue;
        }
        if (blank)
            result.push_back(' ');
        blank = false;
        result.push_back(c);
    }
    return result;
}

testing::AssertionResult gs_ink_boxes(const std::string& ps, const Paper& paper,
                                      std::vector<InkBox>* boxes) {
    if (testing::AssertionResult tool = pdftools::require_tool("gs"); !tool)
        return tool;
    std::vector<std::string> argv = gs_command(paper, "bbox", "/dev/null");
    argv.push_back(ps);
    const pdftools::CommandResult run = pdftools::run_command(argv);
    // The bbox device reports on standard error.
    if (testing::AssertionResult clean = judge(run, true); !clean)
        return clean;
    boxes->clear();
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        // The number 19 is the length of the prefix, so the stream starts at the four coordinates.
        // Each such line adds one entry. The whole-point box line and empty lines are skipped, and
        // any other line fails the run with the boxes read so far left in the vector.
        if (line.rfind("%%HiResBoundingBox:", 0) == 0) {
            InkBox box;
            std::istringstream(line.substr(19)) >> box.x0 >> box.y0 >> box.x1 >> box.y1;
            boxes->push_back(box);
        } else if (line.rfind("%%BoundingBox:", 0) != 0 && !line.empty()) {
            return testing::AssertionFailure() << "gs wrote to standard error: " << line;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace pstools
