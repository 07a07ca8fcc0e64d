// The PostScript filter library end to end through its exports, each conversion in a child
// process: every file is run by Ghostscript on its paper (no error, nothing on standard
// error) and its pages and their text are what the document holds.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/push/push_support.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

std::string golden(const std::string& name) {
    return pdftools::read_file(std::string(KRV_GOLDEN_DIR) + "/" + name);
}

// Words that tell where they stand: "w0001 w0002 ...".
std::string numbered_words(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "w%04d ", i);
        text += word;
    }
    return text;
}

std::string without_blanks(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\f' && c != '\t')
            result.push_back(c);
    }
    return result;
}

std::vector<std::string> lines_of(const std::string& text) {
    return pdftools::split_lines(text);
}

class PsFilter : public testing::Test {
  protected:
    // Converts the document with the options; the conversion code.
    int convert(const std::string& document, const std::vector<std::string>& options = {},
                KrvProgressFn progress = nullptr) {
        pdftools::write_file(input(), document);
        pdftools::ChildConversion run =
            pdftools::convert_in_child(library, input(), output(), "", options, progress);
        EXPECT_TRUE(run.completed) << run.message;
        return run.code;
    }
    std::string input() const { return dir.file("doc.icf"); }
    std::string output() const { return dir.file("out.ps"); }
    std::string written() const { return pdftools::read_file(output()); }
    // The text of every page, checked by Ghostscript on the paper.
    std::vector<std::string> page_texts(const pstools::Paper& paper = pstools::letter_paper()) {
        std::vector<std::string> pages;
        EXPECT_TRUE(pstools::gs_page_texts(output(), paper, &pages));
        return pages;
    }
    std::vector<std::string> work_files() const { return dir.work_files(); }

    pushtest::Watchdog watchdog{240};
    pdftools::TempDir dir;
    const std::string library = pdftools::filter_library("KVN107T");
};

TEST_F(PsFilter, AnEmptyDocumentIsOneBlankPage) {
    ASSERT_EQ(convert(""), RC_OK);
    EXPECT_EQ(written(), golden("blank.ps"));
    const std::vector<std::string> pages = page_texts();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pstools::squeeze_blanks(pages[0]), "");
    // The intermediate file is gone, and no work file is left.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.ps"});
}

// Text that fills three pages comes out on three pages, each holding the next part of it.
TEST_F(PsFilter, TextFlowsOverThreePagesInOrder) {
    const std::string text = numbered_words(2000);
    ASSERT_EQ(convert(text, {"DT"}), RC_OK);
    const std::vector<std::string> pages = page_texts();
    ASSERT_EQ(pages.size(), 3u);
    std::string joined;
    for (const std::string& page : pages) {
        EXPECT_FALSE(without_blanks(page).empty());
        joined += without_blanks(page);
    }
    EXPECT_EQ(joined, without_blanks(text));
    // Each page begins where the one before ended.
    EXPECT_EQ(without_blanks(pages[0]).substr(0, 5), "w0001");
    EXPECT_EQ(without_blanks(pages[2]).substr(without_blanks(pages[2]).size() - 5), "w2000");
    EXPECT_TRUE(pdftools::file_exists(input())); // kept under DT
    EXPECT_TRUE(work_files().empty());
}

TEST_F(PsFilter, AccentedCharactersComeOutAsTheSameCharacters) {
    ASSERT_EQ(convert("Caf\x82 cr\x8Ame br\x96l\x82"
                      "e, na\x8Bve \x9A"
                      "ber Stra\xE1"
                      "e, "
                      "\xA4o\xA4o \x9C"
                      "5 \xA8Qu\x82? \x85 \x87"
                      "a"),
              RC_OK);
    const std::vector<std::string> pages = page_texts();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pstools::squeeze_blanks(pages[0]),
              "Café crème brûlée, naïve Über Straße, ñoño £5 ¿Qué? à ça");
}

// The paper options of option V fit the page to the paper, inside its margin.
TEST_F(PsFilter, PaperSizesAndMargins) {
    struct Case {
        const char* name;
        const char* option;
        pstools::Paper paper;
        int width, height, margin;
        std::vector<std::string> transform;
    };
    const Case cases[] = {
        {"letter",
         "V0",
         pstools::letter_paper(),
         612,
         792,
         18,
         {"18 18 translate", "0.941 0.941 scale"}},
        {"A4", "V0A", pstools::a4_paper(), 595, 841, 18, {"18 18 translate", "0.913 0.913 scale"}},
        {"legal",
         "V0L",
         pstools::legal_paper(),
         612,
         1008,
         18,
         {"18 18 translate", "0.941 0.941 scale"}},
        {"A4, margin 36",
         "V0a,g=36",
         pstools::a4_paper(),
         595,
         841,
         36,
         {"36 36 translate", "0.854 0.854 scale"}},
        {"custom",
         "V0W=500,H=700,G=30",
         pstools::custom_paper(500, 700),
         500,
         700,
         30,
         {"30 30 translate", "0.718 0.718 scale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(convert(numbered_words(40), {c.option}), RC_OK);
        const std::vector<std::string> lines = lines_of(written());
        ASSERT_GT(lines.size(), 94u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 92, lines.begin() + 94), c.transform);
        std::vector<pstools::InkBox> boxes;
        ASSERT_TRUE(pstools::gs_ink_boxes(output(), c.paper, &boxes));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(boxes[0].empty());
        EXPECT_GE(boxes[0].x0, c.margin - 0.5);
        EXPECT_GE(boxes[0].y0, c.margin - 0.5);
        EXPECT_LE(boxes[0].x1, c.width - c.margin + 0.5);
        EXPECT_LE(boxes[0].y1, c.height - c.margin + 0.5);
        const std::vector<std::string> pages = page_texts(c.paper);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(without_blanks(pages[0]), without_blanks(numbered_words(40)));
    }
}

// Failures give their codes and leave no output behind where the conversion had not begun
// to write, or had begun and failed, and never a work file.
TEST_F(PsFilter, FailuresAndTheirCodes) {
    // Bad paper options: nothing is opened, the intermediate stays.
    for (const char* option : {"V0X", "V0U,L", "V0G=400", "V0G=123456"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(convert("text", {option}), RC_BAD_PAPER);
        EXPECT_FALSE(pdftools::file_exists(output()));
        EXPECT_TRUE(pdftools::file_exists(input()));
    }
    // No intermediate file.
    std::remove(input().c_str());
    pdftools::ChildConversion missing =
        pdftools::convert_in_child(library, input(), output(), "", {});
    ASSERT_TRUE(missing.completed);
    EXPECT_EQ(missing.code, RC_WORK_FILE);
    std::remove(output().c_str());
    // An output that cannot be created.
    pdftools::write_file(input(), "text");
    pdftools::ChildConversion unwritable =
        pdftools::convert_in_child(library, input(), dir.file("no/such/dir/out.ps"), "", {});
    ASSERT_TRUE(unwritable.completed);
    EXPECT_EQ(unwritable.code, RC_CANNOT_OPEN);
    // Broken tag syntax in the middle of a long document: code 5, and neither the partial
    // output nor a page's work file survives.
    std::string broken = numbered_words(3000);
    broken += "\x1B"
              "x";
    EXPECT_EQ(convert(broken), RC_INPUT_ENDED);
    EXPECT_FALSE(pdftools::file_exists(output()));
    EXPECT_TRUE(work_files().empty());
}

std::int32_t cancel_at_half(std::int32_t percent) {
    return percent >= 50 ? -1 : 0;
}

// A cancelled conversion ends with 13 and leaves neither the output nor a work file.
TEST_F(PsFilter, CancellationLeavesNothing) {
    EXPECT_EQ(convert(numbered_words(3000), {"DT"}, cancel_at_half), RC_CANCELLED);
    EXPECT_FALSE(pdftools::file_exists(output()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.icf"});
}

// Pages larger than their buffers spill into work files while the document is laid out;
// every one is gone at the end.
TEST_F(PsFilter, PageWorkFilesAreGoneAtTheEnd) {
    static std::string work_dir;
    work_dir = dir.path();
    // The count is taken in the conversion's child process, which reports it by its code.
    auto count_work_files = [](std::int32_t percent) -> std::int32_t {
        if (percent == 90) {
            int n = 0;
            for (const std::string& name : pdftools::directory_entries(work_dir))
                n += name.starts_with("QZ") ? 1 : 0;
            // A conversion that had no work file by now would prove nothing: cancel it.
            return n > 0 ? 0 : -1;
        }
        return 0;
    };
    ASSERT_EQ(convert(numbered_words(9000), {"DT"}, count_work_files), RC_OK);
    const std::vector<std::string> pages = page_texts();
    EXPECT_GE(pages.size(), 10u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"doc.icf", "out.ps"}));
}

struct Library {
    decltype(&StartKRVConverter) start = nullptr;
    decltype(&PutKRVTempBlock) put = nullptr;
    decltype(&StopKRVConverter) stop = nullptr;
    decltype(&KRVto) convert = nullptr;

    std::string load(const std::string& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::string("dlopen: ") + dlerror();
        start = reinterpret_cast<decltype(start)>(dlsym(handle, "StartKRVConverter"));
        put = reinterpret_cast<decltype(put)>(dlsym(handle, "PutKRVTempBlock"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(handle, "StopKRVConverter"));
        convert = reinterpret_cast<decltype(convert)>(dlsym(handle, "KRVto"));
        return start && put && stop && convert ? "" : "missing exports";
    }
    // The session value, 0 when the start failed.
    std::intptr_t push(const std::string& data, std::size_t block, const std::string& output) {
        std::intptr_t session = start("", output.c_str(), "", nullptr, nullptr);
        if (session == 0)
            return 0;
        for (std::size_t at = 0; at < data.size(); at += block)
            put(data.data() + at, static_cast<std::int32_t>(std::min(block, data.size() - at)),
                session);
        put(data.data(), 0, session);
        stop(session);
        return session;
    }
};

// Pushed block by block, the document gives the one-shot file; so do the second and third
// conversions of one process, which run in the helper program, and a push there.
TEST_F(PsFilter, PushAndHelperGiveTheOneShotFile) {
    const std::string document = numbered_words(2500) + "caf\x82";
    ASSERT_EQ(convert(document, {"DT"}), RC_OK);
    const std::string expected = written();
    ASSERT_EQ(page_texts().size(), 3u);
    for (std::size_t block : {std::size_t{1}, std::size_t{777}, std::size_t{1} << 20}) {
        SCOPED_TRACE(block);
        const std::string out = dir.file("pushed.ps");
        std::remove(out.c_str());
        EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
            Library lib;
            if (std::string problem = lib.load(library); !problem.empty())
                return problem;
            return lib.push(document, block, out) == 1 ? "" : "the push did not run in the library";
        }));
        EXPECT_EQ(pdftools::read_file(out), expected);
    }
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        Library lib;
        if (std::string problem = lib.load(library); !problem.empty())
            return problem;
        const char* options[] = {"DT", nullptr};
        std::string report;
        for (int i = 1; i <= 3; ++i) {
            const std::string out = dir.file("out" + std::to_string(i) + ".ps");
            const int code = lib.convert(input().c_str(), out.c_str(), "", options, nullptr);
            if (code != RC_OK)
                report +=
                    "conversion " + std::to_string(i) + " gave " + std::to_string(code) + "; ";
        }
        const std::intptr_t session = lib.push(document, 4096, dir.file("helper-pushed.ps"));
        if (session == 0 || session == 1)
            report += "the push was not delegated; ";
        return report;
    }));
    for (const char* name : {"out1.ps", "out2.ps", "out3.ps", "helper-pushed.ps"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pdftools::read_file(dir.file(name)), expected);
    }
    EXPECT_TRUE(work_files().empty());
}

} // namespace

namespace {

// The example document of the README's run command is what its generator writes, and it
// converts into pages that hold its chapters in order.
TEST_F(PsFilter, TheExampleDocument) {
    const std::string examples = KRV_EXAMPLES_DIR;
    const pdftools::CommandResult made =
        pdftools::run_command({"python3", examples + "/make_document.py", dir.file("made.icf")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string document = pdftools::read_file(examples + "/example.icf");
    EXPECT_EQ(pdftools::read_file(dir.file("made.icf")), document);
    ASSERT_EQ(convert(document), RC_OK);
    const std::vector<std::string> pages = page_texts();
    ASSERT_EQ(pages.size(), 3u); // each chapter on a page of its own
    std::string all;
    for (const std::string& page : pages)
        all += without_blanks(page);
    std::size_t at = 0;
    for (const char* start : {"CHAPTER1.Loomings.CallmeIshmael.", "CHAPTER2.TheCarpet-Bag.",
                              "CHAPTER3.TheSpouter-Inn."}) {
        SCOPED_TRACE(start);
        const std::size_t found = all.find(start, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
}

} // namespace

namespace {

// Text in every style of every family, chosen by the document's font tags, prints with
// that family's font in that style; Symbol and ZapfDingbats text leaves ink; a hard page
// end starts a new page.
TEST_F(PsFilter, FontTagsSelectEveryFamilyAndStyle) {
    using namespace tagstream;
    struct Face {
        const char* name;
        const char* fonts[4];
    };
    const Face faces[] = {
        {"Times New Roman",
         {"ISOTimes-Roman", "ISOTimes-Bold", "ISOTimes-Italic", "ISOTimes-BoldItalic"}},
        {"Arial",
         {"ISOHelvetica", "ISOHelvetica-Bold", "ISOHelvetica-Oblique", "ISOHelvetica-BoldOblique"}},
        {"Courier New",
         {"ISOCourier", "ISOCourier-Bold", "ISOCourier-Oblique", "ISOCourier-BoldOblique"}},
    };
    std::string document =
        tag("FDT", {"5", "0", "0", "1", "Times New Roman", "0", "2", "Arial", "0", "3",
                    "Courier New", "0", "4", "Symbol", "0", "5", "Wingdings", "0"});
    for (int face = 0; face < 3; ++face) {
        document += tag("SPF", {"0", "0", "10", std::to_string(face + 1), "240"});
        document += "plain" + std::to_string(face);
        document += tag("BBT") + " bold" + std::to_string(face) + tag("EBT");
        document += tag("ITO") + " italic" + std::to_string(face);
        document += tag("BBT") + " both" + std::to_string(face) + tag("EBT") + tag("ITF");
        document += tag("HNP");
    }
    document += tag("SPF", {"0", "0", "10", "4", "480"}) + "abcdefg" + tag("HNP");
    document += tag("SPF", {"0", "0", "10", "5", "480"}) + "abcdefg";
    ASSERT_EQ(convert(document), RC_OK);

    const std::vector<std::string> lines = lines_of(written());
    for (const Face& face : faces) {
        for (const char* font : face.fonts) {
            SCOPED_TRACE(font);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "/" + std::string(font) + " findfont"),
                      lines.end());
        }
    }
    for (const char* font : {"/Symbol findfont", "/ZapfDingbats findfont"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), font), lines.end()) << font;

    const std::vector<std::string> pages = page_texts();
    ASSERT_EQ(pages.size(), 5u);
    for (int face = 0; face < 3; ++face) {
        const std::string n = std::to_string(face);
        EXPECT_EQ(pstools::squeeze_blanks(pages[static_cast<std::size_t>(face)]),
                  "plain" + n + " bold" + n + " italic" + n + " both" + n);
    }
    std::vector<pstools::InkBox> boxes;
    ASSERT_TRUE(pstools::gs_ink_boxes(output(), pstools::letter_paper(), &boxes));
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_FALSE(boxes[3].empty()); // Symbol
    EXPECT_FALSE(boxes[4].empty()); // ZapfDingbats
}

} // namespace

namespace {

// The library of the 16-bit hosting model gives the same file, one-shot and through the
// Filter API.
TEST_F(PsFilter, SixteenBitLibraryGivesTheSameFile) {
    const std::string document = numbered_words(2500) + "gar\x87on";
    ASSERT_EQ(convert(document, {"DT"}), RC_OK);
    const std::string expected = written();
    const std::string host = pdftools::build_dir() + "/bin/krvhost";
    const std::string library16 = pdftools::filter_library("KVN107T16");
    for (const char* mode : {"--quiet", "--filter"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file("out16.ps");
        std::remove(out.c_str());
        const pdftools::CommandResult result = pdftools::run_command(
            {host, "--16", mode, "--quiet", "--option", "DT", library16, input(), out});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(pdftools::read_file(out), expected);
    }
    EXPECT_TRUE(work_files().empty());
}

} // namespace
