/*
 * Runs external PDF programs as child processes and turns their exit status and messages into
 * gtest results, reads rendered PPM images into rasters, checks the operator order of content
 * streams, and converts files through a filter library in a forked child. The tool checks ask
 * require_tool first, so a missing program gives a named failure, and then go through run_command.
 * check_one_page_pdf chains them from structure to page size to rendering and stops at the first
 * failure, since the later steps mean little for a broken file.
 */
#include "tests/support/pdf_tools.h"

#include "shell/krv.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare environ. Passing it on gives the tools this process's
// environment.
extern char** environ;

namespace pdftools {

namespace {

// Everything a tool says that is not silence: used for tools that report problems on
// either stream without changing their exit status.
std::string all_output(const CommandResult& result) {
    return result.out + result.err;
}

// Words are joined by plain spaces without quoting, so the text is for reading and not for pasting
// into a shell.
std::string describe(const std::vector<std::string>& argv, const CommandResult& result) {
    std::ostringstream text;
    for (const std::string& word : argv)
        text << word << ' ';
    text << "-> exit " << result.exit_code;
    if (!result.out.empty())
        text << "\nstdout:\n" << result.out;
    if (!result.err.empty())
        text << "\nstderr:\n" << result.err;
    return text.str();
}

// The classic locale keeps "." as the decimal point whatever the global locale is. Leading blanks
// are skipped and text after the number is ignored.
bool parse_double(const std::string& text, double* value) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> *value;
    return !in.fail();
}

} // namespace

// Starts the program with empty standard input, collects both output streams until they end, then
// reaps the child. When the pipes or the start fail, exit_code keeps its default; a child killed
// by a signal gives -1.
CommandResult run_command(const std::vector<std::string>& argv) {
    CommandResult result;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child, while the dup2 copies at 1 and
    // 2 stay open there. Without it the child would also hold spare ends of both pipes.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pointers refer to argv's own strings, which outlive the spawn call, and the closing null
    // ends the list as exec requires.
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write ends, or the reads below would never see the end of the
    // output after the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // posix_spawnp returns the error number itself and does not set errno, so strerror gets the
    // returned value.
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    // Both pipes are watched together. Reading one to its end first could deadlock: the child
    // blocks once the other pipe is full, and so never closes the first.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any reported event leads to a read, not just POLLIN: a closed pipe may show only
            // POLLHUP, and the read that returns 0 is what retires the entry.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the finished entry can stay in the array
                // while the other one goes on.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Finds something to close only when poll itself failed and broke the loop early.
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    // The wait comes after the pipes are drained, so a child with much output is not left blocked
    // on a full pipe. A signal to this process only repeats the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Looks through the PATH entries in order for an executable of that name, and uses a short default
// list when PATH is unset.
testing::AssertionResult require_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory: with ":/usr/bin" the first candidate
        // for qpdf is "./qpdf".
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return testing::AssertionSuccess();
    }
    // Whatever is not one of the three named tools is put down to poppler-utils, which fits
    // pdfinfo and pdftoppm. A tool from another package needs a case of its own here.
    const char* package = name == "qpdf"     ? "qpdf"
                          : name == "gs"     ? "ghostscript"
                          : name == "mutool" ? "mupdf-tools"
                                             : "poppler-utils";
    return testing::AssertionFailure()
           << "required tool '" << name << "' is not installed (install the Debian package "
           << package << "; tools/test-all.sh installs every tool the tests need)";
}

// Asks for three things together: exit status 0, a silent stderr and qpdf's success sentence on
// stdout. The sentence is matched literally, so a qpdf that words it differently would fail here
// for good files too.
testing::AssertionResult qpdf_check(const std::string& pdf) {
    if (auto tool = require_tool("qpdf"); !tool)
        return tool;
    std::vector<std::string> argv = {"qpdf", "--check", pdf};
    CommandResult result = run_command(argv);
    if (result.exit_code != 0 || !result.err.empty() ||
        result.out.find("No syntax or stream encoding errors found") == std::string::npos)
        return testing::AssertionFailure() << describe(argv, result);
    return testing::AssertionSuccess();
}

// Picks the page count and the MediaBox out of pdfinfo's report. Both must be found; on failure
// *pages and *box may already have been written, so callers should use them only after success.
testing::AssertionResult pdfinfo_read(const std::string& pdf, int* pages, MediaBox* box) {
    if (auto tool = require_tool("pdfinfo"); !tool)
        return tool;
    std::vector<std::string> argv = {"pdfinfo", "-box", pdf};
    CommandResult result = run_command(argv);
    if (result.exit_code != 0 || !result.err.empty())
        return testing::AssertionFailure() << describe(argv, result);
    bool have_pages = false;
    bool have_box = false;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The six characters of "Pages:" are cut off and the padding is skipped by the number
        // reader, so "Pages:   1" gives 1.
        if (line.rfind("Pages:", 0) == 0) {
            double value = 0;
            have_pages = parse_double(line.substr(6), &value);
            *pages = static_cast<int>(value);
        } else if (line.rfind("MediaBox:", 0) == 0) {
            // Nine characters cover "MediaBox:". From "MediaBox: 0.00 0.00 612.00 792.00" the box
            // becomes x0 0, y0 0, x1 612, y1 792, and fewer than four numbers leave have_box
            // false.
            std::istringstream numbers(line.substr(9));
            numbers.imbue(std::locale::classic());
            numbers >> box->x0 >> box->y0 >> box->x1 >> box->y1;
            have_box = !numbers.fail();
        }
    }
    if (!have_pages || !have_box)
        return testing::AssertionFailure() << "pdfinfo gave no page count or MediaBox\n"
                                           << describe(argv, result);
    return testing::AssertionSuccess();
}

// Draws the file with Poppler, Ghostscript and MuPDF in turn. Only the exit status and the
// messages are judged, plus Poppler's output being non-empty; no pixel is compared.
testing::AssertionResult renders_cleanly(const std::string& pdf) {
    if (auto tool = require_tool("pdftoppm"); !tool)
        return tool;
    if (auto tool = require_tool("gs"); !tool)
        return tool;
    // Without an output name pdftoppm writes the image to stdout, so an empty stdout means that
    // nothing was drawn. The failure text leaves stdout out because it would be raw image bytes.
    std::vector<std::string> poppler = {"pdftoppm", "-r", "36", pdf};
    CommandResult rendered = run_command(poppler);
    if (rendered.exit_code != 0 || !rendered.err.empty() || rendered.out.empty())
        return testing::AssertionFailure()
               << "pdftoppm: "
               << describe(poppler, CommandResult{rendered.exit_code, "", rendered.err});
    // The two PDFSTOPON switches make Ghostscript stop at a problem where it might otherwise carry
    // on. With -q there is no banner, so whatever is printed on either stream counts as a
    // complaint.
    std::vector<std::string> ghost = {"gs",
                                      "-q",
                                      "-dNOPAUSE",
                                      "-dBATCH",
                                      "-dSAFER",
                                      "-dPDFSTOPONERROR",
                                      "-dPDFSTOPONWARNING",
                                      "-sDEVICE=ppmraw",
                                      "-r36",
                                      "-sOutputFile=/dev/null",
                                      pdf};
    CommandResult gs = run_command(ghost);
    if (gs.exit_code != 0 || !all_output(gs).empty())
        return testing::AssertionFailure() << "Ghostscript: " << describe(ghost, gs);
    return mupdf_draws_cleanly(pdf);
}

// Passes when MuPDF exits with 0 and nothing is left of its messages after the filter below. The
// failure text still shows the unfiltered output.
testing::AssertionResult mupdf_draws_cleanly(const std::string& pdf) {
    if (auto tool = require_tool("mutool"); !tool)
        return tool;
    std::vector<std::string> mupdf = {"mutool", "draw", "-q", "-o", "/dev/null",
                                      "-F",     "pnm",  "-r", "36", pdf};
    CommandResult drawn = run_command(mupdf);
    // MuPDF's notes about how it was built say nothing about the file.
    std::string messages;
    // Filtering goes line by line, so a real message next to the build note still counts. An empty
    // line is kept as a line end and therefore also fails the check.
    for (const std::string& line : split_lines(all_output(drawn))) {
        if (line.find("ICC support is not available") == std::string::npos)
            messages += line + "\n";
    }
    if (drawn.exit_code != 0 || !messages.empty())
        return testing::AssertionFailure() << "MuPDF: " << describe(mupdf, drawn);
    return testing::AssertionSuccess();
}

// The box is compared for exact equality with the numbers pdfinfo prints, so the expected values
// must carry the same rounding.
testing::AssertionResult check_one_page_pdf(const std::string& pdf, const MediaBox& expected) {
    if (auto checked = qpdf_check(pdf); !checked)
        return checked;
    int pages = 0;
    MediaBox box;
    if (auto info = pdfinfo_read(pdf, &pages, &box); !info)
        return info;
    if (pages != 1)
        return testing::AssertionFailure() << "pdfinfo: " << pages << " pages, expected 1";
    if (box.x0 != expected.x0 || box.y0 != expected.y0 || box.x1 != expected.x1 ||
        box.y1 != expected.y1)
        return testing::AssertionFailure()
               << "pdfinfo MediaBox " << box.x0 << ' ' << box.y0 << ' ' << box.x1 << ' ' << box.y1
               << ", expected " << expected.x0 << ' ' << expected.y0 << ' ' << expected.x1 << ' '
               << expected.y1;
    return renders_cleanly(pdf);
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "rgb(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

// A position outside the image gives -1 in each channel, a value that no 8-bit sample has.
Rgb Raster::at(int column, int row) const {
    if (column < 0 || row < 0 || column >= width || row >= height)
        return {-1, -1, -1};
    // Rows are stored without padding, three bytes to a pixel: at a width of 10, column 2 of row 1
    // starts at (10 + 2) * 3 = 36.
    std::size_t index = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(column)) *
                        3;
    return {rgb[index], rgb[index + 1], rgb[index + 2]};
}

// Takes a point in PDF units, with y growing upwards, while image rows count down from the top;
// hence the distance from box.y1. At 144 dpi on a 500 by 300 box at the origin, (100, 250) has
// scale 2 and reads column 200, row 100.
Rgb Raster::probe(double x, double y) const {
    double scale = dpi / 72.0;
    int column = static_cast<int>((x - box.x0) * scale);
    int row = static_cast<int>((box.y1 - y) * scale);
    return at(column, row);
}

testing::AssertionResult render_page(const std::string& pdf, int dpi, Raster* raster) {
    return render_page_with(Renderer::poppler, pdf, dpi, raster);
}

// The names serve both as the programs require_tool looks for and as the trace labels in
// for_every_renderer, so they must stay the real command names.
const char* renderer_name(Renderer renderer) {
    switch (renderer) {
    case Renderer::poppler:
        return "pdftoppm";
    case Renderer::mupdf:
        return "mutool";
    case Renderer::ghostscript:
        return "gs";
    }
    return "";
}

// Reads the page box with pdfinfo, renders the first page to a PPM file with smoothing turned off,
// and parses that file into the raster. Without smoothing a pixel holds a drawn colour and not a
// blend at an edge. After a failure the raster may be partly filled.
testing::AssertionResult render_page_with(Renderer renderer, const std::string& pdf, int dpi,
                                          Raster* raster) {
    int pages = 0;
    if (auto info = pdfinfo_read(pdf, &pages, &raster->box); !info)
        return info;
    if (auto tool = require_tool(renderer_name(renderer)); !tool)
        return tool;
    TempDir dir;
    const std::string image = dir.file("page.ppm");
    const std::string resolution = std::to_string(dpi);
    std::vector<std::string> argv;
    switch (renderer) {
    // pdftoppm takes a name without extension and adds ".ppm" itself, and -singlefile keeps the
    // page number out of it. Together they produce exactly the page.ppm that is read back below.
    case Renderer::poppler:
        argv = {"pdftoppm", "-r",        resolution, "-singlefile", "-aa",
                "no",       "-aaVector", "no",       pdf,           dir.file("page")};
        break;
    case Renderer::mupdf:
        // "-A 0" turns smoothing off and "-c rgb" asks for three samples a pixel, which the P6
        // check below depends on. The last argument selects page 1.
        argv = {"mutool", "draw", "-q", "-r",  resolution, "-A", "0",
                "-c",     "rgb",  "-o", image, pdf,        "1"};
        break;
    case Renderer::ghostscript:
        // One alpha bit for graphics and for text means no smoothing in either.
        argv = {"gs",
                "-q",
                "-dNOPAUSE",
                "-dBATCH",
                "-dSAFER",
                "-dFirstPage=1",
                "-dLastPage=1",
                "-dGraphicsAlphaBits=1",
                "-dTextAlphaBits=1",
                "-sDEVICE=ppmraw",
                "-r" + resolution,
                "-sOutputFile=" + image,
                pdf};
        break;
    }
    CommandResult result = run_command(argv);
    if (renderer == Renderer::mupdf) {
        // This MuPDF build says so on every run; it is no message about the file.
        const std::string icc = "warning: ICC support is not available\n";
        // Removes a single copy at the very start of stderr; text before or after it still makes
        // the run fail.
        if (result.err.rfind(icc, 0) == 0)
            result.err.erase(0, icc.size());
    }
    if (result.exit_code != 0 || !all_output(result).empty())
        return testing::AssertionFailure() << describe(argv, result);
    std::string bytes = read_file(image);
    // The header: "P6", width, height and maximum, separated by white space and comments
    // that run from "#" to the end of the line, then one white-space byte.
    std::size_t at = 0;
    // Calls share the cursor: each one passes blanks and comments, then one word, and stops on the
    // byte right after it. At the end of the data the word is empty, which atoi turns into 0, so a
    // cut-off header is rejected below.
    auto next_word = [&]() {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
                ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        const std::size_t begin = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(begin, at - begin);
    };
    const std::string magic = next_word();
    raster->width = std::atoi(next_word().c_str());
    raster->height = std::atoi(next_word().c_str());
    const int maximum = std::atoi(next_word().c_str());
    // A maximum of 255 is required because the pixels are read as one byte a sample; PPM uses two
    // bytes for larger maxima.
    if (magic != "P6" || maximum != 255 || raster->width <= 0 || raster->height <= 0)
        return testing::AssertionFailure() << argv[0] << " wrote no P6 image";
    // Exactly one byte is skipped, since the first sample may itself have the value of a blank or
    // a line end. For "P6\n2 1\n255\n" the cursor stands at 10, the pixels start at 11 and take 2
    // * 1 * 3 = 6 bytes.
    std::size_t start = at + 1;
    std::size_t size =
        static_cast<std::size_t>(raster->width) * static_cast<std::size_t>(raster->height) * 3;
    // Bytes beyond the expected size are ignored; only a shortage is an error.
    if (bytes.size() < start + size)
        return testing::AssertionFailure() << argv[0] << " image is short";
    raster->dpi = dpi;
    raster->rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return testing::AssertionSuccess();
}

// The tolerance applies to each channel separately and is inclusive: with 2, a 253 matches 255 and
// a 252 does not.
bool near_colour(const Rgb& actual, const Rgb& expected, int tolerance) {
    return std::abs(actual.r - expected.r) <= tolerance &&
           std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance;
}

namespace {

bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Uses PDF's white-space set, which unlike std::isspace includes the null byte and leaves out the
// vertical tab.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The operators of a content stream in order; operands, comments, strings, names and
// arrays are skipped.
std::vector<std::string> content_operators(const std::string& content) {
    // For "0 0 m 10 0 l S" the result is m, l, S. Brackets and braces are passed over one at a
    // time, so what stands between them is still scanned as tokens.
    std::vector<std::string> operators;
    std::size_t i = 0;
    const std::size_t n = content.size();
    while (i < n) {
        char c = content[i];
        if (is_space(c) || c == '[' || c == ']' || c == '{' || c == '}') {
            ++i;
        } else if (c == '%') {
            while (i < n && content[i] != '\r' && content[i] != '\n')
                ++i;
        } else if (c == '(') {
            // Parentheses may nest inside a string, so the depth decides where it ends, and a
            // backslash takes the next character with it. In (a\)(b)c) the escaped one is passed
            // over, the inner pair goes to depth 2 and back, and only the last one closes.
            int depth = 0;
            for (; i < n; ++i) {
                if (content[i] == '\\') {
                    ++i;
                } else if (content[i] == '(') {
                    ++depth;
                } else if (content[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<') {
            // "<<" opens a dictionary, whose contents go through the normal scan, and its ">>" is
            // passed as two single characters. A lone "<" starts a hex string, skipped up to and
            // including its ">".
            if (i + 1 < n && content[i + 1] == '<') {
                i += 2;
            } else {
                while (i < n && content[i] != '>')
                    ++i;
                ++i;
            }
        } else if (c == '>') {
            ++i;
        } else {
            // The slash of a name is stepped over first because it is itself a delimiter and would
            // end the token at once. It stays in the token, so "/F1" is recognised as a name and
            // dropped.
            std::size_t start = i;
            if (c == '/')
                ++i;
            while (i < n && !is_space(content[i]) && !is_delimiter(content[i]))
                ++i;
            std::string token = content.substr(start, i - start);
            // A token made up only of digits, points and signs is an operand, such as "-12.5";
            // "f*" or "T*" contains other characters and is kept.
            bool number = token.find_first_not_of("0123456789.+-") == std::string::npos;
            if (!token.empty() && token[0] != '/' && !number)
                operators.push_back(token);
        }
    }
    return operators;
}

bool one_of(const std::string& op, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (op == name)
            return true;
    return false;
}

} // namespace

// Follows the operators through a small state machine that starts at page level and must end
// there. "m" or "re" opens a path, a painting operator closes it, and BT and ET enclose text. So
// "m l W n" passes, while "m l W l" fails at operator 4, because only painting may follow a clip.
// Operands are not looked at.
testing::AssertionResult content_operators_in_order(const std::string& content) {
    enum class Level { page, path, clip, text };
    Level level = Level::page;
    int saved_states = 0;
    int index = 0;
    auto fail = [&](const std::string& op, const char* why) {
        return testing::AssertionFailure()
               << "content operator " << index << " \"" << op << "\": " << why;
    };
    for (const std::string& op : content_operators(content)) {
        ++index;
        bool construction = one_of(op, {"l", "c", "v", "y", "h"});
        bool begins_path = one_of(op, {"m", "re"});
        bool painting = one_of(op, {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"});
        bool clipping = one_of(op, {"W", "W*"});
        bool general = one_of(op, {"w", "J", "j", "M", "d", "ri", "i", "gs"});
        bool colour =
            one_of(op, {"CS", "cs", "SC", "SCN", "sc", "scn", "G", "g", "RG", "rg", "K", "k"});
        bool text_op = one_of(op, {"Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts", "Td", "TD", "Tm", "T*",
                                   "Tj", "TJ", "'", "\""});
        switch (level) {
        case Level::page:
            // The test for Q lowers the count as it runs. A Q with a matching q does not fail
            // there and falls through to the last test, which is why "Q" is listed there again;
            // without it each balanced Q would be refused.
            if (begins_path)
                level = Level::path;
            else if (op == "BT")
                level = Level::text;
            else if (op == "q")
                ++saved_states;
            else if (op == "Q" && --saved_states < 0)
                return fail(op, "restores a state that was never saved");
            else if (construction || painting || clipping)
                return fail(op, "needs a path object (no \"m\" or \"re\" before it)");
            else if (!(general || colour || op == "Q" || op == "cm" || op == "Do"))
                return fail(op, "is not allowed outside text and path objects");
            break;
        case Level::path:
        case Level::clip:
            // Further "m" and "re" are fine inside a path, as it may have several subpaths. After
            // W or W* the level is clip, where a second clip or more construction is refused.
            // State and colour operators are refused at both levels.
            if (painting)
                level = Level::page;
            else if (clipping && level == Level::path)
                level = Level::clip;
            else if (level == Level::clip || !(construction || begins_path))
                return fail(op, "lands inside a path object");
            break;
        case Level::text:
            // Inside text, state and colour operators are allowed beside the text ones, but q, Q,
            // cm, paths and a second BT are not.
            if (op == "ET")
                level = Level::page;
            else if (!(text_op || general || colour))
                return fail(op, "lands inside a text object");
            break;
        }
    }
    if (level != Level::page)
        return testing::AssertionFailure() << "the content ends inside a path or text object";
    // A count below zero has already failed at its Q, so what is left here is a q without its Q.
    if (saved_states != 0)
        return testing::AssertionFailure() << "the content ends with a saved graphics state";
    return testing::AssertionSuccess();
}

// Returns the raw bytes of the first stream in the file, without undoing a filter. "endstream"
// also contains the searched word, but the opening keyword comes before it. The 8 is the length of
// "stream" with its CR LF; a file lacking either keyword gives an empty string.
std::string content_stream(const std::string& pdf_bytes) {
    std::size_t start = pdf_bytes.find("stream\r\n");
    if (start == std::string::npos)
        return {};
    start += 8;
    std::size_t end = pdf_bytes.find("endstream", start);
    if (end == std::string::npos)
        return {};
    return pdf_bytes.substr(start, end - start);
}

// CR, LF and CR LF each end one line, so "a\r\n\nb" gives "a", "" and "b". Text that ends with a
// line end gets no extra empty line after it.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// A missing variable is recorded as a test failure but does not stop the caller, which goes on
// with paths under the current directory.
std::string build_dir() {
    const char* dir = std::getenv("KRV_BUILD_DIR");
    if (dir == nullptr || *dir == '\0') {
        ADD_FAILURE() << "KRV_BUILD_DIR is not set (run the tests through ctest)";
        return ".";
    }
    return dir;
}

std::string filter_library(const std::string& name) {
    return build_dir() + "/lib/" + name + ".so";
}

// Loads the library and calls KRVto in a forked child, so that a crash or leftover global state
// stays out of the test process. The conversion code comes back through a pipe; completed means
// that the code arrived, not that it was 0.
ChildConversion convert_in_child(const std::string& library, const std::string& input,
                                 const std::string& output, const std::string& format,
                                 const std::vector<std::string>& options, KrvProgressFn progress) {
    ChildConversion run;
    int result_pipe[2];
    if (pipe2(result_pipe, O_CLOEXEC) != 0) {
        run.message = "pipe failed";
        return run;
    }
    // Empties the stdio buffers before the fork, so that the child holds no copy of pending text
    // that could be printed a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(result_pipe[0]);
        close(result_pipe[1]);
        run.message = "fork failed";
        return run;
    }
    if (pid == 0) {
        close(result_pipe[0]);
        // A conversion that hangs is ended by SIGALRM after 120 seconds and then shows up in the
        // parent as a death by signal.
        alarm(120);
        // RTLD_NOW resolves the library's functions at load time, so an unresolved one fails here
        // with a dlerror text and not in the middle of the conversion.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            (void)!write(2, why, std::strlen(why));
            // _exit leaves without running exit handlers or flushing buffers copied from the test
            // process. The statuses 120 and 121 tell a failed load from a missing KRVto in the
            // parent's message.
            _exit(120);
        }
        // Taking the type from the declaration keeps the call in step with KRVto's signature
        // without linking to the function.
        auto convert = reinterpret_cast<decltype(&KRVto)>(dlsym(handle, "KRVto"));
        if (convert == nullptr) {
            const char* why = "the library exports no KRVto\n";
            (void)!write(2, why, std::strlen(why));
            _exit(121);
        }
        std::vector<const char*> list;
        for (const std::string& option : options)
            list.push_back(option.c_str());
        list.push_back(nullptr);
        // The progress function runs in the child, so variables it changes there keep their old
        // values in the test.
        int32_t code = convert(input.c_str(), output.c_str(), format.c_str(), list.data(),
                               reinterpret_cast<KrvFn>(progress));
        (void)!write(result_pipe[1], &code, sizeof code);
        _exit(0);
    }
    // With the parent's copy closed, the read returns 0 if the child ends without writing;
    // otherwise it would wait for ever.
    close(result_pipe[1]);
    int32_t code = 0;
    ssize_t got = 0;
    do {
        got = read(result_pipe[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    close(result_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a full-sized code counts. Otherwise the wait status explains the end, for example
    // status 121 for a library without KRVto.
    if (got == static_cast<ssize_t>(sizeof code)) {
        run.code = code;
        run.completed = true;
    } else if (WIFSIGNALED(status)) {
        run.message = "the conversion child died of signal " + std::to_string(WTERMSIG(status));
    } else {
        run.message = "the conversion child ended with status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                      " without a conversion code";
    }
    return run;
}

// A renderer that fails is recorded and the loop goes on to the next, without calling check on an
// incomplete raster. The scoped trace adds the renderer's name to failures raised inside check.
void for_every_renderer(const std::string& pdf, int dpi,
                        const std::function<void(const Raster&)>& check) {
    for (Renderer renderer : {Renderer::poppler, Renderer::mupdf, Renderer::ghostscript}) {
        SCOPED_TRACE(renderer_name(renderer));
        Raster raster;
        const testing::AssertionResult drawn = render_page_with(renderer, pdf, dpi, &raster);
        EXPECT_TRUE(drawn);
        if (drawn) {
            check(raster);
        }
    }
}

} // namespace pdftools
