// Runs of plain characters are placed whole when nothing but their widths matters; watching
// the items turns that off, so each document is laid out both ways and the device must see
// the same calls, at the same positions, with the same ending.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/reader_state.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/item_observer.h"
#include "tests/support/recording_device.h"
#include "tests/support/tag_stream.h"
#include "tests/support/temp_files.h"

namespace {

using namespace tagstream;

// Proportional widths, so that a width taken from the wrong byte shows.
std::int32_t varied_width(void*, int font, unsigned char character) {
    // The remainder runs from 0 to 10, so widths go from 40 to 130, plus 7 for each step of the
    // font number. In font 1 an 'a' (97) gives 40 + 9 * 9 + 7 = 128 and a 'c' (99) gives 40 + 0 +
    // 7 = 47. Neighbouring letters differ, so a run measured one byte off ends at another
    // position.
    return 40 + (character % 11) * 9 + font * 7;
}

// What one layout leaves behind, copied out of the device so that two layouts can be compared
// after their devices are gone.
struct Outcome {
    int code = -1;  // the exit, or -1
    int result = 0; // of processing
    std::vector<std::string> log;
    std::vector<layouttest::RecordingDevice::TextAt> texts;
    int pages = 0;
};

// Lays out the document once from a fresh state and returns what the device saw. With watched set,
// an item trace exists during processing, which forces the character-by-character path.
Outcome lay_out(const std::string& document, bool watched, std::int32_t input_buffer) {
    // A segment for this call alone, so that the second layout of a document does not start from
    // settings or counters left by the first.
    DataSegment segment;
    DsScope scope(segment);
    testfiles::TempDir dir;
    // Placed in the temporary directory, where the check for leftover work files at the end looks.
    ds().options.intermediate_name = dir.file("kvn99int.tmp");
    Outcome out;
    {
        layouttest::RecordingDevice device;
        vantrel_init_buffers();
        device_init(dir.file("out.ps").c_str(), kTwipsPerInch);
        device.install();
        // Set after install(), so that this is the width function in the slot when the layout
        // begins.
        layout_state().device.slots.get_char_width = varied_width;
        testfiles::write_file(dir.file("input.icf"), document);
        const int input = file_open(dir.file("input.icf").c_str(), 1, 0);
        EXPECT_NE(input, -1);
        // The size decides where the input is cut between refills; a small one makes words and
        // tags straddle the cuts.
        EXPECT_EQ(stream_open(input, -1, input_buffer), 0);
        // Declared after the device, so it is destroyed before it. Nothing reads the trace: its
        // mere existence is what switches the path.
        std::optional<layouttest::ItemTrace> trace;
        if (watched) {
            trace.emplace();
        }
        // An exit arrives as an exception and is part of the outcome, not a test failure. If
        // processing itself throws, result stays 0 and code tells the difference; the result of
        // vantrel_end_processing is not kept.
        try {
            out.result = vantrel_begin_processing();
            vantrel_end_processing();
        } catch (const ConversionExit& exit) {
            out.code = exit.code;
        }
        // Copied after the catch, so the calls made before an exit are compared too.
        out.log = device.log;
        out.texts = device.texts;
        for (const std::string& call : device.log) {
            out.pages += call.rfind("begin_page(", 0) == 0 ? 1 : 0;
        }
        // Also reached after a caught exit, so the files are closed before the directory is
        // checked and removed.
        stream_close();
        vstream_delete_all();
        close_all_files();
    }
    // Outside the inner block, when the trace and the device are already gone and no longer hold
    // anything open.
    EXPECT_TRUE(dir.work_files().empty()) << "a work file was left behind";
    return out;
}

std::string font_table() {
    return tag("FDT", {"2", "0", "0", "1", "Times New Roman", "0", "2", "Courier", "0"});
}

// The size is in twips, 20 to the point: 240 selects 12 points. The id is the one the font table
// gives, "1" or "2".
std::string select(const std::string& id, int twips) {
    return tag("SPF", {"0", "0", "10", id, std::to_string(twips)});
}

// Prose with long and short words, double hyphens and hyphenated words.
std::string prose(int sentences) {
    // The list has 41 words and a sentence takes 9, so successive sentences start at different
    // words: the first at "Call", the second at "little".
    static const char* const kWords[] = {"Call",
                                         "me",
                                         "Ishmael.",
                                         "Some",
                                         "years--never",
                                         "mind",
                                         "how",
                                         "long",
                                         "precisely--having",
                                         "little",
                                         "or",
                                         "no",
                                         "money",
                                         "in",
                                         "my",
                                         "purse,",
                                         "well-known",
                                         "and",
                                         "nothing",
                                         "particular",
                                         "to",
                                         "interest",
                                         "me",
                                         "on",
                                         "shore,",
                                         "I",
                                         "thought",
                                         "I",
                                         "would",
                                         "sail",
                                         "about",
                                         "a",
                                         "extraordinarily-long-hyphenated-word",
                                         "and",
                                         "see",
                                         "the",
                                         "watery",
                                         "part",
                                         "of",
                                         "the",
                                         "world."};
    std::string text;
    std::size_t at = 0;
    for (int s = 0; s < sentences; ++s) {
        for (int w = 0; w < 9; ++w) {
            // The position runs on across sentences and wraps at the end of the list, but starts
            // again with each call, so prose(2) begins with the text of prose(1).
            text += kWords[at++ % std::size(kWords)];
            // The text always ends in a blank, so whatever a case appends starts a new word.
            text += ' ';
        }
    }
    return text;
}

TEST(PlainRunTest, WholeRunsLayOutAsCharacterByCharacter) {
    const std::string body = font_table() + select("1", 240);
    struct Case {
        const char* what;
        std::string document;
    };
    // Each document puts something in the way of a plain run: a tag inside a word, a change of
    // font, a break point or a byte that is no letter. The 400 'm's come to 400 * 130 = 52000
    // before the font's share, so that word has to be split.
    const std::vector<Case> cases = {
        {"plain prose over pages", body + prose(120)},
        {"justified paragraphs",
         body + tag("BRJ") + prose(12) + tag("HNL") + prose(7) + tag("ERJ") + tag("HNL")},
        {"centred and right lines",
         body + tag("BCA") + prose(3) + tag("HNL") + tag("BRA") + prose(3) + tag("HNL")},
        {"bold and italic inside words", body + "un" + tag("BBT") + "believ" + tag("EBT") +
                                             "able " + tag("ITO") + prose(4) + tag("ITF") + "end" +
                                             tag("BBT") + "ing" + tag("EBT") + " " + prose(3)},
        {"underline, words only and strike", body + tag("BUL") + prose(3) + tag("EUL") +
                                                 tag("BDU") + prose(3) + tag("EDU") + tag("BSO") +
                                                 prose(2) + tag("ESO")},
        {"capitals, superscript and subscript",
         body + tag("BCU") + prose(2) + tag("ECU") + "x" + tag("SPS") + "2 " + prose(1) +
             tag("EPS") + "H" + tag("SBS") + "2" + tag("EBS") + "O " + prose(2)},
        {"font changes mid-line",
         body + prose(2) + select("2", 200) + prose(2) + select("1", 480) + prose(2)},
        {"leading blanks and blank runs",
         body + "   " + prose(2) + "          " + tag("HNL") + "     " + prose(2)},
        {"a word wider than the line",
         body + std::string(400, 'm') + " " + prose(2) + std::string(300, 'w')},
        {"tabs between words",
         body + "name" + tag("TAB", {"0"}) + "value " + prose(2) + tag("TAB", {"0"}) + prose(1)},
        {"separator bytes inside the text",
         body + prose(1) + "a" + std::string(1, us) + "b" + std::string(1, rs) + "c " + prose(1)},
        {"bytes above 127", body + prose(1) + "caf\x82 na\x8Bve \xE1\xE9\xFF " + prose(1)},
        {"a document that ends inside a word", body + prose(2) + "unfinish"},
    };
    for (const Case& c : cases) {
        // With 256 bytes even a few sentences cross several refills, so a run may stop at the
        // buffer's end in mid-word; with 4096 the shorter documents fit whole.
        for (const std::int32_t buffer : {256, 4096}) {
            SCOPED_TRACE(std::string(c.what) + ", input buffer " + std::to_string(buffer));
            const Outcome whole = lay_out(c.document, false, buffer);
            const Outcome single = lay_out(c.document, true, buffer);
            // Two layouts that drew nothing would also be equal, so at least one text must have
            // been shown.
            EXPECT_GT(single.texts.size(), 0u);
            EXPECT_EQ(whole.code, single.code);
            EXPECT_EQ(whole.result, single.result);
            // The log holds the page calls as well; the count only makes a differing page break
            // easy to see in the failure.
            EXPECT_EQ(whole.pages, single.pages);
            EXPECT_EQ(whole.texts, single.texts);
            EXPECT_EQ(whole.log, single.log);
        }
    }
}

TEST(PlainRunTest, ProseFillsSeveralPages) {
    // The first case above must reach page breaks, or it shows little.
    const Outcome out = lay_out(font_table() + select("1", 240) + prose(120), false, 4096);
    // -1 is the value Outcome starts with, so no exit cut the layout short and the pages counted
    // belong to a complete run.
    EXPECT_EQ(out.code, -1);
    EXPECT_GE(out.pages, 2);
}

} // namespace
