// Paragraph indents: what the look-ahead of the first indent tag of a line adds up, and the
// exact bytes the input yields afterwards.
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;

// Calls the indent handler directly, without the dispatcher, to see both the indents it computes
// and the input it leaves behind. start opens a document and consumes just the first tag's name,
// so tt_STM finds the stream at that tag's parameters. The handler then reads ahead through the
// line, stores its sums in the main frame's next-line fields and puts back what it read, apart
// from a few bytes it takes for itself. A test that calls it again must first read the next name.
class IndentTest : public doctest::ReaderTest {
  protected:
    // Opens the document and reads the first tag's name, as the dispatcher does, leaving
    // the rest of the input for the handler.
    FrameRecord& start(const std::string& input, std::int32_t left_margin) {
        // Input is fed and the reader state reset before opening; the left margin is set before
        // the handler runs, since the indents are measured from it.
        feed(input);
        reset_reader_state();
        EXPECT_EQ(vantrel_open_document(), 0);
        FrameRecord& main = main_frame_record();
        set_reader_current_frame(main);
        main.default_left_margin = left_margin;
        read_name();
        return main;
    }
    static void read_name() {
        EXPECT_EQ(stream_get(), esc);
        EXPECT_EQ(stream_get(), gs);
        // Each declarator is evaluated completely before the next, so the three letters are read
        // in order. As arguments of a single call their order would not be fixed.
        const int a = stream_get(), b = stream_get(), c = stream_get();
        doc_reader_state().current_tag = pack_tag_key(a, b, c);
    }
};

TEST_F(IndentTest, TheLookAheadAddsUpTheIndentsAndLeavesTheInput) {
    // One line of input with the indents expected from it. tt_STM is called whichever tag comes
    // first; the stored key tells the tags apart.
    struct Case {
        const char* name;
        std::string trigger;      // the first indent tag
        std::string after;        // what follows it
        std::int32_t a;           // the default left margin
        std::int32_t frame_first; // the next-line first-line indent before the tag
        std::int32_t first, left, right;
        std::string rest; // the input afterwards; "=" for `after` unchanged
    };
    const std::string text_5000(5000, 'w');
    // A column is 144 twips, so 5 gives 720 and 10 gives 1440. With exact values the indent counts
    // from the margin: 2160 - 1800 = 360. LMR takes its 720 from the first-line indent, 1000 - 720
    // = 280, but not below 0. LRT adds to left and right, so after STM's 720 a value of 3 gives
    // 720 + 432 = 1152 on the left and 432 on the right. Once text has begun, the first-line
    // indent no longer changes.
    const std::vector<Case> cases = {
        {"STM 0 to 5: the margin is not between", tag("STM", {"0", "5"}), "text" + tag("HNL"), 1440,
         0, 720, 720, 0, "="},
        {"STM exact 1440 to 2160 starts at the margin", tag("STM", {"0", "0", "1440", "2160"}),
         "text", 1800, 0, 360, 360, 0, "="},
        {"IPS 5 and 10 drops the indent's blanks and tab", tag("IPS", {"5", "10"}),
         "  " + tag("TAB", {"1"}) + "text" + tag("HNL") + "  next", 720, 0, 1440, 720, 0,
         "text" + tag("HNL") + "  next"},
        {"IPS drops at most five blanks", tag("IPS", {"5", "10"}), "       x", 720, 0, 1440, 720, 0,
         "  x"},
        {"a TAB of another kind stays", tag("IPS", {"5", "10"}), tag("TAB", {"0"}) + "x", 720, 0,
         1440, 720, 0, "="},
        {"LMR after IPS has no effect", tag("IPS", {"5", "10"}), tag("LMR", {"5"}) + "x", 720, 0,
         1440, 720, 0, "="},
        {"LMR alone: no negative first-line indent", tag("LMR", {"5"}), "x", 720, 0, 0, 0, 0, "="},
        {"LMR alone takes from a larger first-line indent", tag("LMR", {"5"}), "x", 720, 1000, 280,
         1000, 0, "="},
        {"after text and a line end LRT moves left and right only", tag("STM", {"0", "0"}),
         "ab" + tag("SNL") + tag("LRT", {"0", "3"}) + "cd" + tag("LRT", {"0", "9"}), 720, 0, 0, 432,
         432, "="},
        {"a second line end ends the scan", tag("LRT", {"0", "1"}),
         tag("SNL") + tag("SNL") + tag("LRT", {"0", "9"}), 720, 0, 144, 144, 144, "="},
        {"a hard line end ends the scan", tag("STM", {"0", "5"}),
         "a" + tag("HNL") + tag("LRT", {"0", "3"}), 720, 0, 720, 720, 0, "="},
        {"a stray RS keeps the depth at 0", tag("STM", {"0", "5"}),
         "a" + std::string(1, rs) + tag("LRT", {"0", "3"}) + tag("HNL") + tag("LRT", {"0", "9"}),
         720, 0, 720, 1152, 432, "="},
        {"ETM ends the temporary margin", tag("STM", {"0", "5"}), tag("ETM") + "x", 720, 0, 0, 0, 0,
         "="},
        {"RMI sets the right indent and takes the RSM after it", tag("RMI", {"5", "0"}),
         tag("RSM", {"0", "0", "1", "2"}) + "x", 720, 0, 0, 0, 720, "x"},
        {"RMI's twips win", tag("RMI", {"5", "1000"}), "x", 720, 0, 0, 0, 1000, "="},
        {"a 5000-byte paragraph comes back whole", tag("STM", {"0", "5"}),
         text_5000 + tag("HNL") + "end", 1440, 0, 720, 720, 0, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord& main = start(c.trigger + c.after, c.a);
        main.next_first_line_indent = c.frame_first;
        EXPECT_EQ(tt_STM(), 0);
        EXPECT_EQ(main.next_first_line_indent, c.first);
        EXPECT_EQ(main.next_left_indent, c.left);
        EXPECT_EQ(main.next_right_indent, c.right);
        // Blanks, a tab or a following tag may be taken only where the case spells out a shorter
        // rest; otherwise every byte read ahead must come back in order.
        EXPECT_EQ(rest(), c.rest == "=" ? c.after : c.rest);
        stream_close();
    }
}

TEST_F(IndentTest, TheLookAheadRunsOncePerLineAndNotInATable) {
    // A second indent tag of the line finds the indents set, its own counted in.
    FrameRecord& main = start(tag("STM", {"0", "5"}) + tag("LRT", {"0", "1"}) + "x", 720);
    ASSERT_EQ(tt_STM(), 0);
    read_name();
    ASSERT_EQ(tt_STM(), 0);
    // 720 from STM plus 144 from LRT. The second call must only consume its parameters: counting
    // LRT again would give 1008 on the left and 288 on the right.
    EXPECT_EQ(main.next_first_line_indent, 864);
    EXPECT_EQ(main.next_left_indent, 864);
    EXPECT_EQ(main.next_right_indent, 144);
    EXPECT_EQ(rest(), "x");
    stream_close();
    // The next line scans again.
    feed(tag("STM", {"0", "5"}) + "x" + tag("HNL") + tag("LRT", {"0", "2"}) + "y");
    // Here the dispatcher handles the tags. After the hard line end the 720 of the first line is
    // gone, and LRT alone gives 2 * 144 = 288.
    ASSERT_EQ(vantrel_begin_processing(), 0);
    EXPECT_EQ(main_frame_record().first_line_indent, 288);
    EXPECT_EQ(main_frame_record().right_indent, 288);
    stream_close();

    FrameRecord& cell = start(tag("STM", {"0", "5"}) + "x", 720);
    // In this mode the tag's parameters are still consumed, so they don't appear as text, but the
    // indents stay at 0.
    cell.column_mode = 2;
    ASSERT_EQ(tt_STM(), 0);
    EXPECT_EQ(cell.next_left_indent, 0);
    EXPECT_EQ(rest(), "x");
}

} // namespace
