// Test helpers for PostScript output: Ghostscript runs the file on a given paper and
// judges it (no error, nothing on standard error), extracts the text of each page
// (txtwrite) and measures the ink of each page (bbox). A missing tool fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pstools {

// The paper Ghostscript runs a file on: the output carries no page-size request.
struct Paper {
    std::vector<std::string> args;
};
Paper letter_paper();
Paper a4_paper();
Paper legal_paper();
Paper custom_paper(int width_points, int height_points);

// gs -dSAFER -dBATCH -dNOPAUSE on the paper: exit status 0, nothing on standard error
// and no error report.
testing::AssertionResult gs_runs_cleanly(const std::string& ps, const Paper& paper);
// The program printed into a PDF file by Ghostscript's pdfwrite, for pdftotext and the PDF
// renderers; the run must be clean.
testing::AssertionResult gs_print_pdf(const std::string& ps, const std::string& pdf,
                                      const Paper& paper);
// The text of every page (UTF-8, as txtwrite lays it out), one entry per page; the run
// must be clean too.
testing::AssertionResult gs_page_texts(const std::string& ps, const Paper& paper,
                                       std::vector<std::string>* pages);
// The text with every run of white space made one blank and the ends trimmed.
std::string squeeze_blanks(const std::string& text);

struct InkBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
// The marked area of every page in points (the bbox device's high-resolution boxes).
testing::AssertionResult gs_ink_boxes(const std::string& ps, const Paper& paper,
                                      std::vector<InkBox>* boxes);

} // namespace pstools
