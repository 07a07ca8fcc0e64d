// One document through both document filters: the PDF document filter's file and the
// PostScript filter's output (turned into PDF by Ghostscript) have the same pages with
// the same text on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/pdfdocument/pdfdoc_test_support.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using tagstream::tag;

// Paragraphs in several fonts and styles with accents and hard page breaks, long enough
// that text also runs over from page to page.
std::string mixed_document() {
    // Three entries, numbered 1 to 3; the SPF tags below refer to these numbers.
    std::string document = tag("FDT", {"3", "0", "0", "1", "Times New Roman", "0", "2", "Arial",
                                       "0", "3", "Courier New", "0"});
    const char* sentence = "The whale, caf\x82 and gar\x87on went on ";
    for (int part = 0; part < 3; ++part) {
        // Each heading uses font 2 in bold, at a larger size than the text that follows.
        document += tag("SPF", {"0", "0", "10", "2", "360"}) + tag("BBT") + "Chapter " +
                    std::to_string(part + 1) + tag("EBT") + tag("HNL");
        // Parts 0, 1 and 2 take fonts 1, 2 and 3, so each font carries a long run of text.
        document += tag("SPF", {"0", "0", "10", std::to_string(1 + part % 3), "240"});
        // The parts grow: 60, 100 and 140 sentences. Every ninth one is followed by italics and a
        // line end, in the first part after sentences 8, 17, 26, 35, 44 and 53.
        for (int i = 0; i < 60 + 40 * part; ++i) {
            document += sentence + std::to_string(i) + ". ";
            if (i % 9 == 8)
                document += tag("ITO") + "in italics" + tag("ITF") + tag("HNL");
        }
        // The break after the last part puts the closing words on a page of their own.
        document += tag("HNP");
    }
    return document + "The end.";
}

// The entry at index i of words belongs to page i + 1.
struct Pages {
    int count = 0;
    std::vector<std::vector<std::string>> words;
};

Pages pages_of(const std::string& pdf) {
    Pages pages;
    pdftools::MediaBox box;
    EXPECT_TRUE(pdftools::pdfinfo_read(pdf, &pages.count, &box));
    for (int page = 1; page <= pages.count; ++page)
        pages.words.push_back(pdfdoctest::words(pdfdoctest::page_text(pdf, page)));
    return pages;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// caller still goes on to its next document.
void expect_same_pages(const std::string& document) {
    pdftools::TempDir dir;
    pdftools::write_file(dir.file("in.kvd"), document);
    // DT keeps in.kvd for the PostScript conversion that follows.
    pdftools::ChildConversion pdf =
        pdftools::convert_in_child(pdftools::filter_library("KVN107T-PDF"), dir.file("in.kvd"),
                                   dir.file("doc.pdf"), "Adobe Acrobat PDF", {"DT"});
    ASSERT_TRUE(pdf.completed) << pdf.message;
    ASSERT_EQ(pdf.code, RC_OK);
    pdftools::ChildConversion ps = pdftools::convert_in_child(
        pdftools::filter_library("KVN107T"), dir.file("in.kvd"), dir.file("doc.ps"), "", {"DT"});
    ASSERT_TRUE(ps.completed) << ps.message;
    ASSERT_EQ(ps.code, RC_OK);
    // Letter paper is 612 by 792 points, the page size of the PDF filter, so the two page counts
    // can be compared.
    ASSERT_TRUE(pstools::gs_print_pdf(dir.file("doc.ps"), dir.file("ps.pdf"),
                                      pstools::Paper{{"-sPAPERSIZE=letter"}}));

    EXPECT_TRUE(pdftools::qpdf_check(dir.file("doc.pdf")));
    const Pages from_pdf = pages_of(dir.file("doc.pdf"));
    const Pages from_ps = pages_of(dir.file("ps.pdf"));
    EXPECT_GE(from_pdf.count, 3);
    EXPECT_EQ(from_pdf.count, from_ps.count);
    // Stops at the shorter list, so differing page counts are reported above without reading past
    // an end. Words are compared, so spacing and line ends do not matter.
    for (std::size_t page = 0; page < from_pdf.words.size() && page < from_ps.words.size(); ++page)
        EXPECT_EQ(from_pdf.words[page], from_ps.words[page]) << "page " << page + 1;
}

TEST(PdfDocAndPostScript, SameDocumentGivesTheSamePagesAndText) {
    {
        SCOPED_TRACE("fonts, styles, accents and page breaks");
        expect_same_pages(mixed_document());
    }
    {
        SCOPED_TRACE("the example document");
        expect_same_pages(
            pdftools::read_file(std::string(KRV_SOURCE_DIR) + "/examples/example.icf"));
    }
}

} // namespace
