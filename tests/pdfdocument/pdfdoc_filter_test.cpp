// The PDF document filter end to end: the exact blank document, pages of text in order,
// accented characters, the conversion codes, the intermediate file, work files after
// success, errors and cancellation, and the shipped library one-shot, pushed and in the
// helper program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/krv.h"
#include "shell/shell.h"
#include "tests/pdfdocument/pdfdoc_test_support.h"
#include "tests/push/push_support.h"
#include "tests/support/pdf_content.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using tagstream::tag;

using pdfcontent::crlf_lines;
using pdftools::TempDir;
using Lines = std::vector<std::string>;

// Format name passed to each conversion started through the argument builder, the child runner or
// the push and one-shot entry points.
constexpr const char* kFormat = "Adobe Acrobat PDF";

// Numbered words, enough for pages of text.
std::string numbered_words(int count) {
    std::string text;
    char word[16];
    for (int i = 0; i < count; ++i) {
        // Zero padding gives words of equal length whose number is their position: 7 becomes
        // "w00007 ", seven bytes. So 2500 words make 17,500 bytes, and a lost or moved word shows
        // up as a wrong number.
        std::snprintf(word, sizeof word, "w%05d ", i);
        text += word;
    }
    return text;
}

// Progress callback that ignores its argument and answers -1 on its first call, so a run that
// consults it is asked to stop at the earliest chance.
std::int32_t cancel_at_once(std::int32_t) {
    return -1;
}

// What a conversion left behind, read from the disk after it ended. The -1 is only a starting
// value: convert always overwrites it, which matters because a run can itself end with -1.
struct Outcome {
    int code = -1;
    bool output_exists = false;
    std::string output;
    std::vector<std::string> work_files;
    bool input_exists = false;
};

// One conversion in this process on a fresh data segment, as the shell runs it.
Outcome convert(const TempDir& dir, const std::string& document, const Lines& options = {},
                KrvProgressFn progress = nullptr, std::string output = "") {
    const std::string input = dir.file("doc.kvd");
    if (output.empty())
        output = dir.file("out.pdf");
    pdftools::write_file(input, document);
    std::vector<const char*> list;
    // The list borrows the characters of the caller's strings, so options has to stay alive and
    // unchanged until the run is over.
    for (const std::string& option : options)
        list.push_back(option.c_str());
    // The argument builder gets no length, only this null pointer as the end of the list.
    list.push_back(nullptr);
    Outcome run;
    {
        // The inner block limits the life of the segment: both it and its scope are gone before
        // the results are gathered below.
        DataSegment fresh;
        DsScope scope(fresh);
        const int built =
            build_filter_arguments(input.c_str(), output.c_str(), kFormat, list.data(),
                                   reinterpret_cast<KrvFn>(progress), nullptr, nullptr, nullptr);
        // A nonzero result of the argument builder becomes the code and the filter main is not run
        // at all.
        run.code = built != 0 ? built : run_filter_main();
        // Called whether or not the filter ran, and while the fresh segment is still in scope.
        finish_conversion();
    }
    // The files are examined only now, after finish_conversion, so that a deletion done there
    // counts too. The output is read only if it exists, which leaves the string empty for failed
    // runs.
    run.output_exists = pdftools::file_exists(output);
    if (run.output_exists)
        run.output = pdftools::read_file(output);
    run.work_files = dir.work_files();
    run.input_exists = pdftools::file_exists(input);
    return run;
}

// Compares every byte, so the cross-reference offsets are fixed as well. The header line is 8
// characters plus CR LF, which puts object 1 at 10; that object takes 72 bytes, which puts object
// 2 at 82. Changing the length of one line moves each later offset and the startxref value 538.
TEST(PdfDocFilter, BlankDocumentIsTheExactFile) {
    TempDir dir;
    Outcome run = convert(dir, "");
    ASSERT_EQ(run.code, RC_OK);
    EXPECT_EQ(run.output, crlf_lines({"%PDF-1.0",
                                      "1 0 obj",
                                      "<<",
                                      "/Type /Catalog",
                                      "/Pages 3 0 R",
                                      "/Outlines 2 0 R",
                                      ">>",
                                      "endobj",
                                      "2 0 obj",
                                      "<<",
                                      "/Type /Outlines",
                                      "/Count 0",
                                      ">>",
                                      "endobj",
                                      "3 0 obj",
                                      "<<",
                                      "/Type /Pages",
                                      "/Count 1",
                                      "/Kids [ 4 0 R ]",
                                      ">>",
                                      "endobj",
                                      "4 0 obj",
                                      "<<",
                                      "/Type /Page",
                                      "/Parent 3 0 R",
                                      "/Resources <<",
                                      "/Font <<",
                                      ">>",
                                      "/ProcSet 6 0 R",
                                      ">>",
                                      "/MediaBox [ 0 0 612 792 ]",
                                      "/Contents 5 0 R",
                                      ">>",
                                      "endobj",
                                      "5 0 obj",
                                      "<</Length 0>>",
                                      "stream",
                                      "endstream",
                                      "endobj",
                                      "6 0 obj",
                                      "[ /PDF ]",
                                      "endobj",
                                      "7 0 obj",
                                      "<<",
                                      "/Type /Font",
                                      "/Subtype /Type1",
                                      "/Name /F1",
                                      "/BaseFont /Courier",
                                      "/Encoding /WinAnsiEncoding",
                                      ">>",
                                      "endobj",
                                      "xref",
                                      "0 8",
                                      "0000000000 65535 f",
                                      "0000000010 00000 n",
                                      "0000000082 00000 n",
                                      "0000000134 00000 n",
                                      "0000000200 00000 n",
                                      "0000000346 00000 n",
                                      "0000000397 00000 n",
                                      "0000000424 00000 n",
                                      "trailer",
                                      "<<",
                                      "/Size 8",
                                      "/Root 1 0 R",
                                      ">>",
                                      "startxref",
                                      "538",
                                      "%%EOF"}));
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {0, 0, 612, 792}));
    // Without the DT option the conversion deletes its input; the DT case further down checks the
    // opposite.
    EXPECT_FALSE(run.input_exists);
}

// Text that fills pages runs on from page to page: every word once, in order, each page
// taking up where the one before ended; the offsets of every object are right.
TEST(PdfDocFilter, PagesOfTextInOrder) {
    TempDir dir;
    const int count = 2500;
    Outcome run = convert(dir, numbered_words(count));
    ASSERT_EQ(run.code, RC_OK);
    EXPECT_TRUE(run.work_files.empty());
    const std::string path = dir.file("out.pdf");
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
    int pages = 0;
    pdftools::MediaBox box;
    ASSERT_TRUE(pdftools::pdfinfo_read(path, &pages, &box));
    // Only a lower bound, since the exact number depends on the line and page layout; three pages
    // are enough to have a middle page with a break on both sides.
    EXPECT_GE(pages, 3);
    EXPECT_EQ(box.x1, 612);
    EXPECT_EQ(box.y1, 792);
    // Runs on across the pages and is never reset, which is what ties the start of each page to
    // the end of the one before.
    int next = 0;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const Lines words = pdfdoctest::words(pdfdoctest::page_text(path, page));
        ASSERT_FALSE(words.empty());
        for (const std::string& word : words) {
            char expected[16];
            // No trailing space here, unlike numbered_words, because the splitter drops the white
            // space between words.
            std::snprintf(expected, sizeof expected, "w%05d", next++);
            ASSERT_EQ(word, expected);
        }
    }
    // The loop only proves that the words found are in sequence; this catches text cut off at the
    // end of the document.
    EXPECT_EQ(next, count);
}

// Two HNP tags separate three pages. The HNL inside the last part must only break the line:
// "third" and "page" are expected on the same page, and the word splitter treats the line end like
// a space.
TEST(PdfDocFilter, HardPageBreaksGiveThreePages) {
    TempDir dir;
    Outcome run = convert(dir, "first page" + tag("HNP") + "second page" + tag("HNP") + "third" +
                                   tag("HNL") + "page");
    ASSERT_EQ(run.code, RC_OK);
    const std::string path = dir.file("out.pdf");
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
    int pages = 0;
    pdftools::MediaBox box;
    ASSERT_TRUE(pdftools::pdfinfo_read(path, &pages, &box));
    EXPECT_EQ(pages, 3);
    const Lines expected[] = {{"first", "page"}, {"second", "page"}, {"third", "page"}};
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(pdfdoctest::words(pdfdoctest::page_text(path, page)), expected[page - 1]);
}

// The font table and font tags of the document: every family in every style names its
// base font; Symbol and ZapfDingbats text leaves ink.
TEST(PdfDocFilter, EveryFamilyAndStyleNamesItsBaseFont) {
    TempDir dir;
    const char* names[] = {"Times New Roman", "Arial", "Courier New", "Symbol", "Wingdings"};
    // The leading "5" matches the number of entries, and each entry is a font number, a name and
    // "0". The fourth SPF parameter below picks a font by that number.
    std::string document = tag("FDT", {"5", "0", "0", "1", names[0], "0", "2", names[1], "0", "3",
                                       names[2], "0", "4", names[3], "0", "5", names[4], "0"});
    for (int font = 1; font <= 5; ++font) {
        document += tag("SPF", {"0", "0", "10", std::to_string(font), "240"});
        // The tags walk through the four styles by switching one attribute at a time: plain, bold
        // on, italic added, bold off, italic off. The last switch returns to plain, so the next
        // font starts from the same state.
        document += "plain" + tag("HNL") + tag("BBT") + "bold" + tag("HNL") + tag("ITO") +
                    "bolditalic" + tag("HNL") + tag("EBT") + "italic" + tag("HNL") + tag("ITF");
    }
    Outcome run = convert(dir, document);
    ASSERT_EQ(run.code, RC_OK);
    const std::string path = dir.file("out.pdf");
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
    std::vector<std::string> listed;
    for (const pdfdoctest::FontEntry& font : pdfdoctest::fonts_of(path))
        listed.push_back(font.name);
    // All 5 x 4 pairs are looked up, 20 in total, so the order in which pdffonts lists the fonts
    // has no influence. Fonts listed beyond these do not fail the test.
    for (int family = 0; family < 5; ++family) {
        for (int style = 0; style < 4; ++style) {
            const std::string name(pdfdoc_base_font_name(family, style));
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        }
    }
}

TEST(PdfDocFilter, SymbolAndZapfDingbatsLeaveInk) {
    for (const char* name : {"Symbol", "Wingdings"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Outcome run = convert(dir, tag("FDT", {"1", "0", "0", "1", name, "0"}) +
                                       tag("SPF", {"0", "0", "10", "1", "480"}) + "abcdefgh");
        ASSERT_EQ(run.code, RC_OK);
        const std::string path = dir.file("out.pdf");
        EXPECT_TRUE(pdftools::renders_cleanly(path));
        // A document font called Wingdings is written as ZapfDingbats. Building a std::string
        // makes this a comparison of the characters and not of two pointers.
        const std::string base = name == std::string("Symbol") ? "Symbol" : "ZapfDingbats";
        // The closing brackets must follow the base font at once, so this also proves that these
        // fonts carry no /Encoding line, unlike Courier in the blank document.
        EXPECT_NE(run.output.find("/BaseFont /" + base + "\r\n>>"), std::string::npos);
        pdftools::Raster raster;
        // At 72 dots per inch one pixel is one point, so the letter page stays a small raster.
        ASSERT_TRUE(pdftools::render_page(path, 72, &raster));
        int ink = 0;
        // Counts dark pixels by the red channel alone, which is enough for black text on white
        // paper. A blank page would count 0.
        for (int row = 0; row < raster.height; ++row)
            for (int column = 0; column < raster.width; ++column)
                ink += raster.at(column, row).r < 128 ? 1 : 0;
        EXPECT_GT(ink, 100);
    }
}

TEST(PdfDocFilter, AccentedCharactersAreTheSameCharacters) {
    // The literal below is cut after \x81 and \xE1 because the next letters, b and e, are
    // hexadecimal digits and would be taken into the escape. The other escapes are followed by a
    // space, g-free text or letters such as o and s, which end them.
    TempDir dir;
    // Code page 850: é 0x82, ç 0x87, ü 0x81, ß 0xE1, Æ 0x92.
    Outcome run = convert(dir, "caf\x82 gar\x87on \x81"
                               "ber Stra\xE1"
                               "e \x92sir");
    ASSERT_EQ(run.code, RC_OK);
    const std::string path = dir.file("out.pdf");
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_EQ(pdfdoctest::words(pdfdoctest::page_text(path, 1)),
              (Lines{"café", "garçon", "über", "Straße", "Æsir"}));
}

TEST(PdfDocFilter, ConversionCodesAndTheIntermediateFile) {
    TempDir dir;
    {
        SCOPED_TRACE("option DT keeps the intermediate file");
        Outcome run = convert(dir, "kept", {"DT"});
        EXPECT_EQ(run.code, RC_OK);
        EXPECT_TRUE(run.input_exists);
    }
    {
        // The reader's status for a hidden-text group the input ends inside.
        SCOPED_TRACE("a negative status of the run is the code");
        // BHT opens the group and nothing closes it before the input ends. The status must come
        // through unchanged, not mapped to one of the RC codes.
        Outcome run = convert(dir, "a" + tag("BHT") + "hidden");
        EXPECT_EQ(run.code, -1);
        EXPECT_TRUE(run.work_files.empty());
    }
    {
        SCOPED_TRACE("an output that cannot be created");
        // The parent directories are never created, so opening the output has to fail although the
        // input is good.
        Outcome run = convert(dir, "text", {}, nullptr, dir.file("no/such/dir/out.pdf"));
        EXPECT_EQ(run.code, RC_CANNOT_OPEN);
        EXPECT_TRUE(run.work_files.empty());
    }
    {
        SCOPED_TRACE("an intermediate file that cannot be read");
        // The steps of convert are repeated by hand because convert always writes its input first,
        // and this case needs one that does not exist.
        DataSegment fresh;
        DsScope scope(fresh);
        const char* options[] = {nullptr};
        const std::string output = dir.file("missing.pdf");
        ASSERT_EQ(build_filter_arguments(dir.file("nothing.kvd").c_str(), output.c_str(), kFormat,
                                         options, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(run_filter_main(), RC_WORK_FILE);
        finish_conversion();
    }
    // Looks once more after the last case, which had no Outcome to record its work files.
    EXPECT_TRUE(dir.work_files().empty());
}

// Each page keeps its content in a virtual stream of the conversion's table until the
// file is written: a document of more pages than the table holds ends with 3, and leaves
// neither an output nor a work file.
TEST(PdfDocFilter, TooManyPagesEndWithCodeThreeAndNoOutput) {
    TempDir dir;
    std::string document;
    // Every page gets text of its own before the break, so all 600 have content to keep until the
    // file is written.
    for (int page = 0; page < 600; ++page)
        document += "page" + std::to_string(page) + tag("HNP");
    Outcome run = convert(dir, document);
    // The same code as for an intermediate file that cannot be read, so the code alone does not
    // tell the two causes apart.
    EXPECT_EQ(run.code, RC_WORK_FILE);
    EXPECT_FALSE(run.output_exists);
    EXPECT_TRUE(run.work_files.empty());
}

// A footnote tag without its parameters ends the conversion with 2 from inside the engine,
// at the start or pages into the document: the output the run had begun is deleted, and
// no work file is left.
TEST(PdfDocFilter, AFatalCodeOfTheEngineLeavesNoOutput) {
    constexpr int kMissingParameter = 2;
    // The empty prefix makes the tag the first thing in the document; the other puts 21,000 bytes
    // of text before it, so pages have already been laid out when the run ends.
    for (const std::string& before : {std::string(), numbered_words(3000)}) {
        SCOPED_TRACE(before.size());
        // A new directory for each pass, so files of the first cannot be mistaken for files of the
        // second.
        TempDir dir;
        Outcome run = convert(dir, before + tag("FNT"));
        EXPECT_EQ(run.code, kMissingParameter);
        EXPECT_FALSE(run.output_exists);
        EXPECT_TRUE(run.work_files.empty());
    }
}

// A host that cancels gets 13; neither the output nor a work file is left.
TEST(PdfDocFilter, CancellationLeavesNothing) {
    TempDir dir;
    // The document is long so that there is work left to abandon when the callback answers.
    Outcome run = convert(dir, numbered_words(3000), {}, cancel_at_once);
    EXPECT_EQ(run.code, RC_CANCELLED);
    EXPECT_FALSE(run.output_exists);
    EXPECT_TRUE(run.work_files.empty());
}

// ---------------------------------------------------------------------------------------
// The shipped library.

class PdfDocLibrary : public testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the watchdog covers the whole
    // life of the directory.
    pushtest::Watchdog watchdog{240};
    TempDir dir;
    const std::string library = pdftools::filter_library("KVN107T-PDF");
};

TEST_F(PdfDocLibrary, EmptyInputGivesOnePage) {
    pdftools::write_file(dir.file("empty.kvd"), "");
    pdftools::ChildConversion one =
        pdftools::convert_in_child(library, dir.file("empty.kvd"), dir.file("empty.pdf"), kFormat);
    // The code is looked at only once the child is known to have completed; otherwise its message
    // is the useful result.
    ASSERT_TRUE(one.completed) << one.message;
    ASSERT_EQ(one.code, RC_OK);
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("empty.pdf"), {0, 0, 612, 792}));
    EXPECT_FALSE(pdftools::file_exists(dir.file("empty.kvd")));
}

using StartFn = decltype(&StartKRVConverter);
using PutFn = decltype(&PutKRVTempBlock);
using StopFn = decltype(&StopKRVConverter);
using ConvertFn = decltype(&KRVto);

// A push conversion gives the file of the one-shot conversion, whatever the blocks; so do
// the second and third conversions of one process, which run in the helper program.
TEST_F(PdfDocLibrary, PushAndHelperGiveTheOneShotFile) {
    // 14,000 bytes of words and 4 more, the last of them a code page 850 accent, so a byte above
    // 0x7F also passes through each route.
    const std::string document = numbered_words(2000) + "caf\x82";
    pdftools::write_file(dir.file("in.kvd"), document);
    // DT keeps in.kvd, which the three conversions at the end of this test read again.
    pdftools::ChildConversion one = pdftools::convert_in_child(
        library, dir.file("in.kvd"), dir.file("one.pdf"), kFormat, {"DT"});
    ASSERT_TRUE(one.completed) << one.message;
    ASSERT_EQ(one.code, RC_OK);
    const std::string expected = pdftools::read_file(dir.file("one.pdf"));
    EXPECT_TRUE(pdftools::qpdf_check(dir.file("one.pdf")));
    // For the 14,004 bytes this means 14,004 blocks of one byte, then 15 blocks with only 4 bytes
    // in the last, then a single block.
    for (std::size_t block : {std::size_t{1}, std::size_t{1000}, document.size()}) {
        SCOPED_TRACE(block);
        const std::string out = dir.file("pushed.pdf");
        // The name is reused for each block size; without the removal a push that wrote nothing
        // could pass on the file of the previous one.
        std::remove(out.c_str());
        // Each push gets a child process of its own, so it is the first conversion there and runs
        // in the library itself.
        EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
            // RTLD_NOW resolves the symbols at load time, so an unresolved one is reported here
            // through dlerror and not in the middle of a conversion.
            void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return dlerror();
            auto start = reinterpret_cast<StartFn>(dlsym(handle, "StartKRVConverter"));
            auto put = reinterpret_cast<PutFn>(dlsym(handle, "PutKRVTempBlock"));
            auto stop = reinterpret_cast<StopFn>(dlsym(handle, "StopKRVConverter"));
            std::intptr_t session = start("", out.c_str(), kFormat, nullptr, nullptr);
            // Only session 1 is accepted: another value would mean that this run does not test the
            // push inside the library.
            if (session != 1)
                return "the push did not start in the library";
            // The last block is cut to what remains, so put never reads past the end of the
            // document.
            for (std::size_t at = 0; at < document.size(); at += block)
                put(document.data() + at,
                    static_cast<std::int32_t>(std::min(block, document.size() - at)), session);
            // The order is start, the data blocks, one block of length zero, then stop, all with
            // the same session.
            put(document.data(), 0, session);
            stop(session);
            return "";
        }));
        EXPECT_EQ(pdftools::read_file(out), expected);
    }
    // All three conversions share one child on purpose; in separate processes each would be a
    // first conversion and the helper program would not be used.
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return dlerror();
        auto convert = reinterpret_cast<ConvertFn>(dlsym(handle, "KRVto"));
        // Without DT the first conversion would delete in.kvd and the next two would have no
        // input.
        const char* options[] = {"DT", nullptr};
        std::string report;
        for (int i = 1; i <= 3; ++i) {
            const std::string out = dir.file("out" + std::to_string(i) + ".pdf");
            const int code =
                convert(dir.file("in.kvd").c_str(), out.c_str(), kFormat, options, nullptr);
            // Failures are collected instead of returned at once, so the report names each
            // conversion that went wrong.
            if (code != RC_OK)
                report += "conversion " + std::to_string(i) + " gave " + std::to_string(code);
        }
        return report;
    }));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(pdftools::read_file(dir.file("out" + std::to_string(i) + ".pdf")), expected) << i;
    EXPECT_TRUE(dir.work_files().empty());
}

// The library of the 16-bit hosting model gives the same file, one-shot and through the
// Filter API.
TEST_F(PdfDocLibrary, SixteenBitLibraryGivesTheSameFile) {
    const std::string document = numbered_words(1500) + "gar\x87on";
    pdftools::write_file(dir.file("in.kvd"), document);
    pdftools::ChildConversion one = pdftools::convert_in_child(
        library, dir.file("in.kvd"), dir.file("one.pdf"), kFormat, {"DT"});
    ASSERT_TRUE(one.completed) << one.message;
    ASSERT_EQ(one.code, RC_OK);
    const std::string expected = pdftools::read_file(dir.file("one.pdf"));
    const std::string host = pdftools::build_dir() + "/bin/krvhost";
    const std::string library16 = pdftools::filter_library("KVN107T16-PDF");
    // The host always gets --quiet, so the first mode merely repeats it and stands for the plain
    // one-shot run; --filter selects the Filter API.
    for (const char* mode : {"--quiet", "--filter"}) {
        SCOPED_TRACE(mode);
        const std::string out = dir.file("out16.pdf");
        // Both modes write the same name, so the file of the first must not be there to satisfy
        // the second.
        std::remove(out.c_str());
        pdftools::CommandResult result = pdftools::run_command(
            {host, "--16", mode, "--quiet", "--option", "DT", library16, dir.file("in.kvd"), out});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(pdftools::read_file(out), expected);
    }
}

} // namespace
