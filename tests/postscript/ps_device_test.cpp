// The PostScript device through the engine's device wrappers: the prolog and the "Hi" page
// byte for byte, the page transform, state written when it changes, rules, fonts and
// colours; every file the tests write runs through Ghostscript.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "postscript/postscript.h"
#include "runtime/runtime.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"

namespace {

// Drives the PostScript device with the engine's drawing calls and checks the bytes it writes,
// either against golden files and literal text or by having Ghostscript read the result. The
// fixture points the filter's output at a memory vector and installs the device; each test then
// hands a drawing lambda to document(), which puts the prolog in front and appends the page
// buffers the lambda filled. The output, the page list and the vector are shared by successive
// documents of one test, so document() resets them itself. Positions and lengths are in twips with
// y counted down from the top of the page, while the PostScript holds points counted up from the
// bottom.
std::string golden(const std::string& name) {
    return pdftools::read_file(std::string(KRV_GOLDEN_DIR) + "/" + name);
}

class PsDevice : public rt::RuntimeTest {
  protected:
    // The output must be open before anything is drawn, and the device is installed last so that
    // its interface replaces the one device_init set up. With kTwipsPerInch as the resolution, the
    // coordinates in the tests are twips, 20 to a point.
    PsDevice() {
        doc_filter_state().output.open_memory(file);
        doc_filter_state().output_name = dir.file("out.ps");
        device_init(dir.file("out.ps").c_str(), kTwipsPerInch);
        ps_install_device(device_interface());
    }

    // The prolog, the pages drawn by draw, and the pages copied out: the whole file.
    std::string document(const std::function<void()>& draw) {
        // Drops what an earlier document of the same test left, since the output keeps writing
        // into this one vector.
        file.clear();
        // Stream -1 stands for the output itself, as opposed to a page's own buffer, so the prolog
        // gets in ahead of every page.
        ps_put_lines(-1, ps_prolog);
        draw();
        // The drawing went into one buffer per page; only here do those bytes reach the output, in
        // page order.
        for (const PsPage& page : ps_state().pages)
            ps_copy_page(page.buffer);
        // Each buffer is released once its page has been copied, and the list is emptied, or the
        // next document() in the same test would copy these pages again.
        for (const PsPage& page : ps_state().pages)
            vstream_delete(page.buffer);
        ps_state().pages.clear();
        // Bytes may still be held back by the output; the vector is complete only after the flush.
        doc_filter_state().output.flush();
        return std::string(file.begin(), file.end());
    }
    // What the pages alone hold.
    std::string pages(const std::function<void()>& draw) {
        // Cuts the prolog off so a test can state only the page lines. The result cannot run in
        // Ghostscript by itself, because the ISO fonts are defined in the part removed.
        const std::string whole = document(draw);
        return whole.substr(prolog_size());
    }
    // Adds up the lines of ps_prolog, a list closed by a null pointer, counting two more bytes for
    // the CR LF that ends each line in the file.
    std::size_t prolog_size() {
        std::size_t size = 0;
        for (const char* const* line = ps_prolog; *line; ++line)
            size += std::strlen(*line) + 2;
        return size;
    }
    // Returns the path so the call can sit inside a Ghostscript helper's arguments. The same name
    // used twice in a test replaces the earlier file.
    std::string saved(const std::string& name, const std::string& bytes) {
        const std::string path = dir.file(name);
        pdftools::write_file(path, bytes);
        return path;
    }
    // Calls the installed interface directly and passes the length, so the bytes go to the device
    // as they are, including those above 0x7F.
    void text(const std::string& t) {
        device_interface().show_text(device_interface().context,
                                     reinterpret_cast<const unsigned char*>(t.data()),
                                     static_cast<std::int32_t>(t.size()));
    }
    void at(std::int32_t x, std::int32_t y) {
        device_set_x(x);
        device_set_y(y);
    }
    // The number returned is what device_select_font takes. Size is in points; in attributes 1 is
    // bold, 2 italic and 3 both.
    int font(const char* name, std::int32_t size, std::int32_t attributes) {
        return device_define_font(0, name, size, attributes);
    }

    // Receives everything the output writes. The output is attached to this very object in the
    // constructor, so it is cleared between documents and never replaced.
    std::vector<std::uint8_t> file;
};

TEST_F(PsDevice, PrologByteForByte) {
    const std::string prolog = document([] {});
    EXPECT_EQ(prolog, golden("prolog.ps"));
    EXPECT_EQ(pdftools::split_lines(prolog).size(), 92u);
    // The re-encoded fonts exist and print the measured glyphs.
    const std::string check = prolog +
                              "/ISOTimes-Roman findfont 12 scalefont setfont\r\n"
                              "(-) stringwidth pop 20 mul cvi 79 ne { (hyphen) = quit } if\r\n";
    // A Times hyphen is 0.333 of the size wide: 12 * 0.333 * 20 = 79.92 twips, which cvi cuts to
    // 79. The minus sign that PostScript's ISO Latin-1 encoding has at this code is 0.564 wide and
    // would give 135, so the program would print "hyphen" and quit.
    EXPECT_TRUE(pstools::gs_runs_cleanly(saved("prolog.ps", check), pstools::letter_paper()));
}

// The text Hi in 12-point Times at (1440, 1440) on a letter page, on the default paper.
TEST_F(PsDevice, HiPageByteForByte) {
    const std::string whole = document([&] {
        // An ASSERT inside the lambda returns from the lambda alone; document() still assembles
        // the file and the comparisons below still run.
        ASSERT_EQ(device_begin_page(12240, 15840), 0);
        const int times = font("Times New Roman", 12, 0);
        device_select_font(times);
        at(1440, 1440);
        text("Hi");
        ASSERT_EQ(device_end_page(), 0);
    });
    EXPECT_EQ(whole, golden("hi.ps"));
    // 1440 twips from the left is 72 points, and 1440 from the top of a 15840 page is (15840 -
    // 1440) / 20 = 720 points from the bottom. Black is written although no colour was set,
    // because the first text on a page states its colour.
    EXPECT_EQ(whole.substr(prolog_size()), "18 18 translate\r\n"
                                           "0.941 0.941 scale\r\n"
                                           "72 720 moveto\r\n"
                                           "/ISOTimes-Roman findfont\r\n"
                                           "12 scalefont\r\n"
                                           "setfont\r\n"
                                           "0.000 0.000 0.000 setrgbcolor\r\n"
                                           "(Hi) show\r\n"
                                           "\r\n"
                                           "showpage\r\n"
                                           "\r\n");
    std::vector<std::string> texts;
    ASSERT_TRUE(pstools::gs_page_texts(saved("hi.ps", whole), pstools::letter_paper(), &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(pstools::squeeze_blanks(texts[0]), "Hi");
}

// When page and paper lie in different directions the page is turned, and the second translate
// moves it back by its scaled height plus two margins: 612 * 0.9412 + 36 = 612 for landscape on
// portrait, 500 * 1.08 + 36 = 576 for the wide and low page. The unrounded scale is used for this:
// 792 * 0.941176 + 36 gives 781.411, where 0.941 would give 781.272.
TEST_F(PsDevice, PageTransforms) {
    struct Case {
        const char* name;
        std::int32_t width, height; // points
        // Width, height and margin in points. An empty value is letter paper, 612 by 792, with a
        // margin of 18.
        PaperOptions paper;
        const char* lines;
    };
    // The scale is the smaller of printable width over page width and printable height over page
    // height: letter on letter has 576/612 = 0.941 and 756/792 = 0.954, so 0.941. Decimals are
    // cut, not rounded: 523/612 = 0.8546 on A4 is written 0.854. An upright page that already fits
    // is not enlarged and gets no scale line, and with no margin and a scale of 1 nothing is
    // written at all.
    const Case cases[] = {
        {"letter on letter", 612, 792, {}, "18 18 translate\r\n0.941 0.941 scale\r\n"},
        {"a page that fits", 500, 700, {}, "18 18 translate\r\n"},
        {"letter on A4, margin 36",
         612,
         792,
         {595, 841, 36},
         "36 36 translate\r\n0.854 0.854 scale\r\n"},
        {"landscape on portrait",
         792,
         612,
         {},
         "90 rotate\r\n0 -612.000 translate\r\n18 18 translate\r\n0.941 0.941 scale\r\n"},
        {"portrait on landscape",
         612,
         792,
         {792, 612, 18},
         "90 rotate\r\n0 -781.411 translate\r\n18 18 translate\r\n0.941 0.941 scale\r\n"},
        // Turned, it is enlarged to fill the paper.
        {"wide and low",
         700,
         500,
         {},
         "90 rotate\r\n0 -576.000 translate\r\n18 18 translate\r\n1.080 1.080 scale\r\n"},
        {"no margin", 612, 792, {612, 792, 0}, ""},
        {"tall on letter", 612, 1008, {}, "18 18 translate\r\n0.750 0.750 scale\r\n"},
        // A scale written as 0 would leave nothing Ghostscript can show.
        {"too tall to show", 612, 107374182, {}, "18 18 translate\r\n0.001 0.001 scale\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.clear();
        // Called without beginning a page, so the lines go straight to the output and no page
        // buffer is involved.
        ps_page_transform(-1, c.width, c.height, c.paper);
        doc_filter_state().output.flush();
        EXPECT_EQ(std::string(file.begin(), file.end()), c.lines);
    }
}

// A landscape page drawn on portrait paper lands inside the margins; a page of no size is
// the default page.
TEST_F(PsDevice, TurnedPagesLandInsideTheMargins) {
    const std::string whole = document([&] {
        // 792 by 612 points. The two rules follow the top and right edges over their full length,
        // so a wrong turn or offset pushes ink past the limits checked below.
        device_begin_page(15840, 12240);
        at(0, 0);
        device_horizontal_rule(15840, 1, 0);
        at(15840, 0);
        device_vertical_rule(12240, 1, 0);
        device_end_page();
        device_begin_page(0, -5);
        // The lowest position of the default page, 15840 twips high; it becomes y 0 on the page
        // and y 18 on the paper once the margin is added.
        at(0, 15840);
        device_horizontal_rule(12240, 1, 0);
        device_end_page();
    });
    EXPECT_NE(whole.find("90 rotate\r\n0 -612.000 translate\r\n"), std::string::npos);
    std::vector<pstools::InkBox> boxes;
    ASSERT_TRUE(pstools::gs_ink_boxes(saved("turned.ps", whole), pstools::letter_paper(), &boxes));
    ASSERT_EQ(boxes.size(), 2u);
    for (const pstools::InkBox& box : boxes) {
        EXPECT_FALSE(box.empty());
        // The limits are the 18-point margins with one point of slack for line width and rounding:
        // 17 on the low sides, 612 - 17 = 595 and 792 - 17 = 775 on the high ones.
        EXPECT_GE(box.x0, 17.0);
        EXPECT_GE(box.y0, 17.0);
        EXPECT_LE(box.x1, 595.0);
        EXPECT_LE(box.y1, 775.0);
    }
    // The second page is the default page: 612 by 792 points, its bottom rule at y 18.
    EXPECT_NEAR(boxes[1].y0, 18.0, 1.0);
}

TEST_F(PsDevice, StateIsWrittenWhenItChangesAndAgainOnEveryPage) {
    const std::string written = pages([&] {
        // Fonts are defined once, before any page, and their numbers stay valid on both pages.
        const int times = font("Times", 12, 0);
        const int bold = font("Times", 12, 1);
        device_begin_page(12240, 15840);
        device_select_font(times);
        device_set_colour(0x102030);
        at(1440, 1440);
        text("one");
        at(2000, 1440);
        text("two");
        device_select_font(bold);
        at(1440, 1440); // back where the first text began
        text("three");
        device_end_page();
        device_begin_page(12240, 15840);
        // The same font and colour as at the end of the first page, yet both must be written
        // again: a page may not rely on state that an earlier one set.
        device_select_font(bold);
        device_set_colour(0x102030);
        at(1440, 2880);
        text("four");
        device_end_page();
    });
    const std::vector<std::string> lines = pdftools::split_lines(written);
    auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    // Times and bold on the first page and bold again on the second; "two" keeps the font of "one"
    // and adds none.
    EXPECT_EQ(count("setfont"), 3);
    EXPECT_EQ(count("/ISOTimes-Roman findfont"), 1);
    EXPECT_EQ(count("/ISOTimes-Bold findfont"), 2);
    // Once per page. Each colour byte is divided by 255 and cut to three decimals: 0x10 is 16/255
    // = 0.0627, written 0.062.
    EXPECT_EQ(count("0.062 0.125 0.188 setrgbcolor"), 2);
    // Every text states its position, also the one that returns to an earlier one.
    EXPECT_EQ(count("72 720 moveto"), 2);
    EXPECT_EQ(count("100 720 moveto"), 1);
    EXPECT_EQ(count("72 648 moveto"), 1);
    std::vector<std::string> texts;
    ASSERT_TRUE(pstools::gs_page_texts(saved("state.ps", document([] {})), pstools::letter_paper(),
                                       &texts));
}

// Rules: the line style when it changes, "newpath" only for horizontal rules, ends computed
// in twips; text after a rule at the rule's start is placed and shown.
TEST_F(PsDevice, Rules) {
    const std::string written = pages([&] {
        device_begin_page(12240, 15840);
        // Chosen off a whole point, so that rounding shows: x is 1450/20 = 72.5, written 72, and y
        // is 14390/20 = 719.5, written 719.
        at(1450, 1450);
        // The end is added in twips before the division: (1450 + 2890) / 20 = 217. Converting
        // start and length separately would give 72 + 144 = 216.
        device_horizontal_rule(2890, 3, 0xFF0000);
        // A negative length runs to the left, to 1420/20 = 71. The style is that of the rule
        // before, so no setdash or setlinewidth is repeated.
        device_horizontal_rule(-30, 3, 0);
        device_vertical_rule(1010, 6, 0);
        // A positive vertical length goes down the page and a negative one up: (14390 + 1010) / 20
        // = 770.
        device_vertical_rule(-1010, 0, 0);
        device_select_font(font("Helvetica", 10, 0));
        // Rules leave the engine's position where it was, so the text starts at 72 719 too. Its
        // moveto is still needed, because stroke clears PostScript's current point and show fails
        // without one.
        text("after");
        device_end_page();
    });
    EXPECT_EQ(written, "18 18 translate\r\n0.941 0.941 scale\r\n"
                       "newpath\r\n[  6 6  ] 0 setdash\r\n1 setlinewidth\r\n"
                       "72 719 moveto\r\n217 719 lineto\r\nstroke\r\n"
                       "newpath\r\n72 719 moveto\r\n71 719 lineto\r\nstroke\r\n"
                       "[  ] 0 setdash\r\n3 setlinewidth\r\n72 719 moveto\r\n72 669 lineto\r\n"
                       "stroke\r\n"
                       "[  ] 0 setdash\r\n0 setlinewidth\r\n72 719 moveto\r\n72 770 lineto\r\n"
                       "stroke\r\n"
                       "72 719 moveto\r\n/ISOHelvetica findfont\r\n10 scalefont\r\nsetfont\r\n"
                       "0.000 0.000 0.000 setrgbcolor\r\n(after) show\r\n"
                       "\r\nshowpage\r\n\r\n");
    std::vector<std::string> texts;
    ASSERT_TRUE(pstools::gs_page_texts(saved("rules.ps", document([&] {
                                                 device_begin_page(12240, 15840);
                                                 device_select_font(font("Times", 12, 0));
                                                 at(1440, 1440);
                                                 text("under");
                                                 device_horizontal_rule(-600, 1, 0);
                                                 text("lined");
                                                 device_end_page();
                                             })),
                                       pstools::letter_paper(), &texts));
    ASSERT_EQ(texts.size(), 1u);
    // The word after the rule is the one at stake: it is lost if the stroke is not followed by a
    // new moveto.
    EXPECT_NE(texts[0].find("lined"), std::string::npos);
}

// Every family in every style prints with its own font; Symbol and ZapfDingbats leave ink.
TEST_F(PsDevice, FontsOfEveryFamilyAndStyle) {
    struct Case {
        const char* face;
        int attributes;
        const char* font_line;
    };
    // The attributes pick among four fonts in the three text families. Symbol and ZapfDingbats
    // have a single font each, so bold and italic change nothing there, and their names lack the
    // ISO prefix of the re-encoded fonts.
    const Case cases[] = {
        {"Times New Roman", 0, "/ISOTimes-Roman findfont"},
        {"Times New Roman", 1, "/ISOTimes-Bold findfont"},
        {"Times New Roman", 2, "/ISOTimes-Italic findfont"},
        {"Times New Roman", 3, "/ISOTimes-BoldItalic findfont"},
        {"Arial", 0, "/ISOHelvetica findfont"},
        {"Arial", 1, "/ISOHelvetica-Bold findfont"},
        {"Arial", 2, "/ISOHelvetica-Oblique findfont"},
        {"Arial", 3, "/ISOHelvetica-BoldOblique findfont"},
        {"Courier New", 0, "/ISOCourier findfont"},
        {"Courier New", 1, "/ISOCourier-Bold findfont"},
        {"Courier New", 2, "/ISOCourier-Oblique findfont"},
        {"Courier New", 3, "/ISOCourier-BoldOblique findfont"},
        {"Symbol", 0, "/Symbol findfont"},
        {"Symbol", 3, "/Symbol findfont"},
        {"WingDings", 0, "/ZapfDingbats findfont"},
        {"WingDings", 1, "/ZapfDingbats findfont"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.attributes);
        const std::string whole = document([&] {
            device_begin_page(12240, 15840);
            device_select_font(font(c.face, 24, c.attributes));
            at(1440, 2880);
            text("abcdefg");
            device_end_page();
        });
        // The search starts behind the prolog so that only the page's lines count, and the line
        // ends on both sides make it match a whole line.
        EXPECT_NE(whole.find(std::string("\r\n") + c.font_line + "\r\n", prolog_size()),
                  std::string::npos);
        std::vector<pstools::InkBox> boxes;
        ASSERT_TRUE(
            pstools::gs_ink_boxes(saved("fonts.ps", whole), pstools::letter_paper(), &boxes));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(boxes[0].empty());
    }
}

// What the device prints is as wide as what it measured, in every Latin font: the quote,
// the hyphen and the grave accent (which the ISO Latin-1 encoding alone would print as
// other glyphs) and a few letters, as Ghostscript shows them, within the rounding of the
// installed fonts' widths.
TEST_F(PsDevice, PrintedWidthsMatchTheMetrics) {
    const char* faces[] = {"Times", "Helvetica", "Courier"};
    // These go into PostScript strings unescaped, so a parenthesis or backslash added here would
    // need escaping first.
    const std::string bytes = "'-`aWm A";
    // The prolog comes first because it defines the re-encoded fonts whose widths are asked for.
    std::string program = document([] {});
    for (const char* face : faces) {
        const int family = font_family_from_name(face);
        for (int style = 0; style < 4; ++style) {
            // Sets the metrics that std_char_width reads below, so it must run for each face and
            // style before the bytes are measured.
            select_font_metrics(face, 12, style);
            const std::string name(base_font_name(family, style));
            program += "/" + name + " findfont 12 scalefont setfont\r\n";
            for (char byte : bytes) {
                // In twips, hence the "20 mul" on Ghostscript's width in points. A glyph 0.444
                // wide at 12 points comes to 106.56, so measured widths from 105 to 108 stay
                // within the allowed 2.
                const std::int32_t width = std_char_width(static_cast<unsigned char>(byte));
                program += "(" + std::string(1, byte) + ") stringwidth pop 20 mul " +
                           std::to_string(width) + " sub abs 2 gt { (" + name + " " +
                           std::to_string(int{byte}) + ") print ( differs) = } if\r\n";
            }
        }
    }
    const std::string path = saved("widths.ps", program);
    // Run directly because the result is in what the program prints; nullpage suffices, as nothing
    // is drawn.
    const pdftools::CommandResult run =
        pdftools::run_command({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                               "-sPAPERSIZE=letter", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A width that differs only prints the font and the character code and leaves the exit code at
    // 0, so this is the check that catches it.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(PsDevice, FontsOfNoSizeAndTextWithoutAFont) {
    const std::string written = pages([&] {
        device_begin_page(12240, 15840);
        at(1440, 1440);
        text("no font");
        device_select_font(font("Times", 0, 0));
        at(1440, 2000);
        text("tiny");
        device_select_font(77); // never defined
        at(1440, 3000);
        text("unknown");
        device_end_page();
    });
    const std::vector<std::string> lines = pdftools::split_lines(written);
    auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    // Text with no font selected and text in an undefined font both fall back to Courier at 10
    // points. It is written twice because the Times text in between changed the font.
    EXPECT_EQ(count("/ISOCourier findfont"), 2);
    EXPECT_EQ(count("10 scalefont"), 2);
    // A font of size 0 is written with size 1.
    EXPECT_EQ(count("1 scalefont"), 1);
    // Whole lines are compared, so "10 scalefont" does not count here.
    EXPECT_EQ(count("0 scalefont"), 0);
    std::vector<std::string> texts;
    // Drawn again through document(), since the string above lacks the prolog Ghostscript needs.
    ASSERT_TRUE(pstools::gs_page_texts(saved("nofont.ps", document([&] {
                                                 device_begin_page(12240, 15840);
                                                 at(1440, 1440);
                                                 text("no font");
                                                 device_select_font(font("Times", 0, 0));
                                                 text("tiny");
                                                 device_end_page();
                                             })),
                                       pstools::letter_paper(), &texts));
}

// Text in code page 850 comes out as the same characters.
TEST_F(PsDevice, AccentedCharacters) {
    const std::string whole = document([&] {
        device_begin_page(12240, 15840);
        device_select_font(font("Times", 12, 0));
        at(1440, 1440);
        // The literal is split where a letter or digit after a byte would be read as part of its
        // hex escape: "\x9A" followed directly by "be" would be one longer number.
        text("caf\x82 na\x8Bve \x9A"
             "ber Stra\xE1"
             "e \xA4o\xA4o \x9C"
             "5");
        device_end_page();
    });
    std::vector<std::string> texts;
    ASSERT_TRUE(
        pstools::gs_page_texts(saved("accents.ps", whole), pstools::letter_paper(), &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(pstools::squeeze_blanks(texts[0]), "café naïve Über Straße ñoño £5");
}

// A page that cannot have its own buffer ends the conversion instead of being drawn into
// the output out of order.
TEST_F(PsDevice, APageWithoutABufferEndsTheConversion) {
    std::vector<int> streams;
    // Takes streams until none is left, which vstream_create reports with -1, so that the page
    // below cannot get its buffer.
    for (int stream = vstream_create(16); stream != -1; stream = vstream_create(16))
        streams.push_back(stream);
    try {
        device_begin_page(12240, 15840);
        // Reached only if device_begin_page returns instead of throwing.
        ADD_FAILURE() << "the page began";
    } catch (const ConversionExit& exit) {
        EXPECT_EQ(exit.code, RC_WORK_FILE);
    }
    // The failed page left no trace: drawing is not directed at a buffer, and no page is listed
    // for copying.
    EXPECT_EQ(ps_state().target, -1);
    EXPECT_TRUE(ps_state().pages.empty());
}

} // namespace
