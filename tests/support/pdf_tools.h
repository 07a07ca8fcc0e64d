// Test helpers for PDF output: the external consumers that judge a file (qpdf, pdfinfo,
// pdftoppm, Ghostscript), pixel probes of a rendering and conversions through a filter library in a
// child process.
//
// A missing tool is a test failure with a message that says what to install, never a
// silent skip.
#pragma once

#include <gtest/gtest.h>

#include "shell/krv.h"
#include "tests/support/temp_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdftools {

// The shared temporary-directory and file helpers, under the names these tests use.
using testfiles::directory_entries;
using testfiles::file_exists;
using testfiles::read_file;
using testfiles::TempDir;
using testfiles::write_file;

struct CommandResult {
    int exit_code = -1; // the program's exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};
// Runs a program (looked up in PATH) with the given arguments and collects its output.
CommandResult run_command(const std::vector<std::string>& argv);
// An assertion failure naming the tool and what to install when it is not in PATH.
testing::AssertionResult require_tool(const std::string& name);

struct MediaBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// qpdf --check: exit status 0 and no warning.
testing::AssertionResult qpdf_check(const std::string& pdf);
// pdfinfo -box: the page count and the first page's MediaBox.
testing::AssertionResult pdfinfo_read(const std::string& pdf, int* pages, MediaBox* box);
// pdftoppm, Ghostscript and MuPDF all render every page without an error or a warning.
testing::AssertionResult renders_cleanly(const std::string& pdf);
// mutool draw opens and draws every page without a message about the file.
testing::AssertionResult mupdf_draws_cleanly(const std::string& pdf);
// All of the above: a valid one-page file with the expected MediaBox that renders cleanly.
testing::AssertionResult check_one_page_pdf(const std::string& pdf, const MediaBox& expected);

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// A pdftoppm rendering of the first page (RGB, 8 bits per sample).
struct Raster {
    int width = 0;
    int height = 0;
    int dpi = 72;
    MediaBox box; // the page's MediaBox, for probes in user space
    std::vector<unsigned char> rgb;
    Rgb at(int column, int row) const;
    // The pixel under the point (x, y) of the page's user space.
    Rgb probe(double x, double y) const;
};
// Renders with pdftoppm at the given resolution (no anti-aliasing, so probes near edges
// stay sharp); fails on any message from pdftoppm.
testing::AssertionResult render_page(const std::string& pdf, int dpi, Raster* raster);
// The renderers a drawing is probed with: poppler (pdftoppm), MuPDF (mutool draw) and
// Ghostscript, each without anti-aliasing.
enum class Renderer { poppler, mupdf, ghostscript };
const char* renderer_name(Renderer renderer);
// Renders the first page with the renderer; fails on any message from it.
testing::AssertionResult render_page_with(Renderer renderer, const std::string& pdf, int dpi,
                                          Raster* raster);
// Renders the first page with poppler, MuPDF and Ghostscript in turn and hands each raster to
// check, under a trace naming the renderer; a page a renderer cannot draw fails the test.
void for_every_renderer(const std::string& pdf, int dpi,
                        const std::function<void(const Raster&)>& check);
// True when every channel is within tolerance of the expected colour.
bool near_colour(const Rgb& actual, const Rgb& expected, int tolerance = 24);

// Checks the order of the operators of a content stream against the PDF graphics-object
// rules, which qpdf does not check and renderers often forgive: path construction only
// inside a path object begun by "m" or "re", a path painted or ended ("n") before any
// other operator, text operators only between BT and ET, "q", "Q", "cm" and "Do" only
// outside path and text objects, balanced q/Q and BT/ET, and no object left open at the
// end.
testing::AssertionResult content_operators_in_order(const std::string& content);

// The bytes between "stream" CR LF and "endstream" of the first stream in the file.
std::string content_stream(const std::string& pdf_bytes);
// The content split into lines (CR LF or LF separated, ends dropped).
std::vector<std::string> split_lines(const std::string& text);

// The build directory the tests run in ($KRV_BUILD_DIR); fails the test when unset.
std::string build_dir();
// $KRV_BUILD_DIR/lib/<name>.so
std::string filter_library(const std::string& name);

struct ChildConversion {
    int code = -1;          // the conversion code the export returned
    bool completed = false; // false: the child crashed, hung or could not load the library
    std::string message;    // why it did not complete
};
// Loads the library in a forked child (a library runs one conversion per process) and
// calls KRVto (input, output, format, options, progress); the options are passed as
// given. The progress callback (a KrvProgressFn, or null) runs in the child.
ChildConversion convert_in_child(const std::string& library, const std::string& input,
                                 const std::string& output, const std::string& format,
                                 const std::vector<std::string>& options = {},
                                 KrvProgressFn progress = nullptr);

} // namespace pdftools
