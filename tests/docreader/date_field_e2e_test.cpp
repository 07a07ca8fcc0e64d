// A date field end to end through the PostScript filter, run in this process with the
// clock fixed: Ghostscript reads the formatted date and time on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/krv.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using pdftools::TempDir;

// Tuesday 5 March 1996, 13:05.
void fixed_clock(unsigned char out[8]) {
    const unsigned char stamp[8] = {2, 16, 3, 5, 13, 5, 0, 0};
    std::copy(stamp, stamp + 8, out);
}

// The field's format as tag parameters: one hex code a character.
std::string field(const std::string& format) {
    std::string params;
    for (unsigned char c : format) {
        params += (params.empty() ? "" : std::string(1, us)) + hex(c);
    }
    return tag("DTF", {params});
}

TEST(DateFieldEndToEnd, ThePostScriptPageShowsTheFixedDate) {
    TempDir dir;
    const std::string input = dir.file("date.kvd");
    const std::string output = dir.file("date.ps");
    pdftools::write_file(input, "Printed " + field("$6, %1.%2.4 8:9 0") + " here" + tag("HNL"));
    const char* options[] = {nullptr};
    int code = -1;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        ds().files.time_source = fixed_clock;
        const int built = build_filter_arguments(input.c_str(), output.c_str(), "", options,
                                                 nullptr, nullptr, nullptr, nullptr);
        code = built != 0 ? built : run_filter_main();
        finish_conversion();
    }
    ASSERT_EQ(code, RC_OK);
    std::vector<std::string> pages;
    ASSERT_TRUE(pstools::gs_page_texts(output, pstools::letter_paper(), &pages));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pstools::squeeze_blanks(pages[0]), "Printed Tue, 05.03.1996 1:05 pm here");
}

} // namespace
