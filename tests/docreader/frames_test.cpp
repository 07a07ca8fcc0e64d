// Positioned frames and pictures through the reader: where a frame is placed and how big
// it is, its border and margins, what the anchoring frame does around it, and the two
// revisions' differences.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using layouttest::peek_bytes;

// Feeds hand-built tag streams to the reader and checks the frame records, traced items and device
// calls that result. A test builds its input with apo or pds and hands it to run, which opens a
// document and processes the input to its end or to an exit; the test then looks the frames up in
// the engine's table. Revision, frame table and device log outlive a single call, so run sets the
// revision before feeding input and tests with several cases start the engine again for each. Box
// rules and drawn text are checked after vantrel_end_processing.
constexpr auto standard = EngineRevision::standard;
constexpr auto older = EngineRevision::pdf_document;
// Neither page writer places pictures.
constexpr std::uint32_t without_pictures =
    layouttest::all_slots & ~layouttest::slot_bit(slot_place_picture);

// Values that apo writes into one tag. The defaults ask for style 1, wrapping, sizes of 0 and
// margins of 100, so a case names only what it is about. Designated initialisers must follow the
// order of these fields.
struct APO {
    int style = 1, wrap = 1;
    // A size of 0 does not mean an empty frame: the open frame gets the room that is left, and on
    // closing it shrinks to its text.
    int width = 0, height = 0, x = 0, y = 0;
    int top = 100, left = 100, bottom = 100, right = 100;
    // Kept as text because the four digits are read one by one: "2301" becomes 0x2301, not the
    // decimal number 2301.
    std::string border = "0";
};

// The border word ends with US unless asked not to: "0" then RS reads as missing.
std::string apo(const APO& a, bool final_us_after_border = true) {
    auto d = [](int v) { return std::to_string(v); };
    // Parameters count by position: the sizes come before the place, and the four zeros after the
    // wrap value stay fixed in these tests. The border is last, so leaving out the final US
    // affects no other parameter.
    return tag("APO",
               {d(a.style), d(a.wrap), "0", "0", "0", "0", d(a.width), d(a.height), d(a.x), d(a.y),
                d(a.top), d(a.left), d(a.bottom), d(a.right), a.border},
               final_us_after_border);
}

// The place comes before the sizes here, the reverse of apo. The tag only sets a placement; a
// frame appears for each PCT that follows, so one pds can serve several pictures.
std::string pds(int wrap, int x, int y, int width, int height) {
    auto d = [](int v) { return std::to_string(v); };
    return tag("PDS", {"0", d(wrap), d(x), d(y), d(width), d(height)});
}

using Prepare = std::function<void(FrameRecord& main)>;

// Drives the reader and fetches the resulting frames. A frame ended by APF stays in the table, so
// it can still be examined after run, up to release_document.
class FramesTest : public doctest::ReaderTest {
  protected:
    // run changes an engine-wide setting, so the standard revision is put back for whichever test
    // comes next.
    ~FramesTest() override { set_engine_revision(standard); }

    // Processes the whole input in the revision; the exit code, or -1 when none.
    int run(const std::string& input, EngineRevision revision = standard,
            const Prepare& setup = nullptr) {
        // The revision is set before anything is fed or opened, so that opening the document and
        // reading the tags both happen under it.
        set_engine_revision(revision);
        feed(input);
        reset_reader_state();
        EXPECT_EQ(vantrel_open_document(), 0);
        FrameRecord& main = main_frame_record();
        set_reader_current_frame(main);
        // Runs once the main frame is current, so a setup may change its margins, fill the frame
        // table or make another frame current, as the header case does.
        if (setup) {
            setup(main);
        }
        // Drops the calls made while opening and setting up. The page counts and text checks
        // therefore see only what the input itself causes.
        device.clear_log();
        device.texts.clear();
        // The loop lives in a lambda because a fatal assertion returns from the function that
        // holds it and needs a void one, while run returns an int. A step of 255 ends the loop;
        // other steps must not be negative.
        return rt::exit_code([&] {
            for (int step = process_ICF(); step != 255; step = process_ICF()) {
                ASSERT_GE(step, 0);
            }
        });
    }
    // The open positioned frames in slot order.
    std::vector<FrameRecord*> positioned() {
        // Ids are tried from 0 upwards, so frames[0] has the lowest id. Slots without a frame give
        // null and are skipped, as are the main, header and footnote frames, whose kind differs.
        std::vector<FrameRecord*> out;
        for (int id = 0; id < kMaxFrames; ++id) {
            FrameRecord* frame = vantrel_find_frame_by_id(id);
            if (frame != nullptr && frame->kind == APO_frame) {
                out.push_back(frame);
            }
        }
        return out;
    }
    // A wrong number of frames is recorded as a failure without stopping the test. With no frame
    // at all, the main frame stands in, because a reference needs an object and front() on an
    // empty vector is undefined.
    FrameRecord& only_positioned() {
        const std::vector<FrameRecord*> frames = positioned();
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? main_frame_record() : *frames.front();
    }
    long count_prefix(const std::string& prefix) const {
        // rfind with start position 0 can match only at the very beginning, so this counts the
        // calls that start with the prefix: "begin_page" matches "begin_page(8640,10080)".
        return std::count_if(device.log.begin(), device.log.end(),
                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    }
};

// One input with the rectangle expected for the frame it opens, in twips from the page's corner.
// wrap is the expected outcome and not the requested value: a header turns a requested 1 into 0.
struct Placement {
    const char* what;
    EngineRevision revision;
    std::string input;
    std::int32_t origin_x, origin_y, width, height;
    int wrap;
    long pages = 0; // pages output on the way
    Prepare setup = nullptr;
};

// Main frame 12240 x 15840 with margins of 720; characters 100 wide, 200 high and 50 deep.
TEST_F(FramesTest, FramesArePlacedAndSizedAgainstTheAnchoringFrame) {
    // Opens a header across the top of the page, ties it to the main frame and makes it current,
    // so that the tag is read with the header as its anchoring frame.
    const Prepare in_header = [this](FrameRecord& main) {
        FrameRecord& header = open_frame(header_frame, 1, 0, 0, 12240, 1440);
        header.parent_id = main.id;
        set_reader_current_frame(header);
    };
    // With the usual bottom margin of 720 the expected height would be the same 13120 as in the
    // standard case. A margin of 1440 shows that it is subtracted: 15840 - 1440 - 2000 = 12400.
    const Prepare low_bottom = [](FrameRecord& main) {
        main.bottom_margin = main.default_bottom_margin = 1440;
    };
    // A line that is not wrapped around ends first in the standard revision: 720 + 200 + 50 = 970.
    // With a height of 14200 that would reach 15170, past the limit of 15120, so the frame moves
    // to the next page at 770. A size of 0 stops at the margins, 11520 - 1440 = 10080, whereas a
    // given width is cut at the page edge, 12240 - 10000 = 2240. In the older revision "ab" leaves
    // 11520 - 920 = 10600, so a width of 10700 goes to the next line.
    const std::vector<Placement> cases = {
        {"wrapping in the main frame keeps the tag's place", standard,
         apo({.width = 2000, .height = 1000, .x = 3000, .y = 4000}), 3000, 4000, 2000, 1000, 1},
        {"not wrapping: below the ended line", standard,
         "ab" + apo({.wrap = 0, .width = 2000, .height = 1000, .x = 3000, .y = 4000}), 720, 970,
         2000, 1000, 0},
        {"in a header: no wrapping, at the start of the header's line", standard,
         apo({.width = 2000, .height = 500, .x = 3000, .y = 4000}), 720, 110, 2000, 500, 0, 0,
         in_header},
        {"sizes of 0 take the rest of the line and of the page", standard,
         apo({.x = 1440, .y = 2000}), 1440, 2000, 10080, 13120, 1},
        {"narrowed to the room right of its place", standard,
         apo({.width = 5000, .height = 1000, .x = 10000, .y = 2000}), 10000, 2000, 2240, 1000, 1},
        {"too tall for the rest of the page: on the next", standard,
         "ab" + apo({.wrap = 0, .width = 2000, .height = 14200}), 720, 770, 2000, 14200, 0, 1},
        {"older: sizes of 0 fill the anchor", older, apo({.x = 1440, .y = 2000}), 1440, 2000, 10080,
         12400, 1, 0, low_bottom},
        {"older: beside the line that goes on, at its baseline", older,
         "ab" + apo({.wrap = 0, .width = 2000, .height = 1000, .x = 3000, .y = 4000}), 920, 720,
         2000, 1000, 0},
        {"older: too wide for the rest of the line", older,
         "ab" + apo({.wrap = 0, .width = 10700, .height = 1000}), 720, 920, 10700, 1000, 0},
        {"older: narrowed to the room right of its place", older,
         apo({.width = 5000, .height = 1000, .x = 10000, .y = 2000}), 10000, 2000, 2240, 1000, 1},
        {"older: too tall for the rest of the page", older,
         "ab" + apo({.wrap = 0, .width = 2000, .height = 14200}), 720, 720, 2000, 14200, 0, 1},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        start_engine(kTwipsPerInch);
        ASSERT_EQ(run(c.input, c.revision, c.setup), -1);
        FrameRecord& frame = only_positioned();
        EXPECT_EQ(frame.origin_x, c.origin_x);
        EXPECT_EQ(frame.origin_y, c.origin_y);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.variant, c.wrap);
        EXPECT_EQ(frame.kind_id & kFrameHeld, 0);
        // No APF follows in these inputs, so the frame is still open and must be the current one.
        EXPECT_EQ(&reader_current_frame(), &frame) << "text goes into the frame";
        EXPECT_EQ(count_prefix("begin_page"), c.pages);
        release_document();
    }
}

TEST_F(FramesTest, StylesSetTheBorderAndTheMargins) {
    // Expected border and margins for one style in one revision. Every given margin is 300, so a
    // value that differs from it comes from the style.
    struct Case {
        EngineRevision revision;
        int style;
        std::string border;
        std::int32_t border_word;
        std::int32_t margin; // left, top and bottom as given 300, or the least 60
        std::int32_t right;
    };
    // In the standard revision only style 0 uses the border word, digit for digit, and style 2
    // also replaces the margins. The older revision reduces each digit other than 0 to 1, so
    // "2301" gives 0x1101, and draws all four sides for styles 1 and 2 even when the word is "0".
    const std::vector<Case> cases = {
        {standard, 0, "1111", 0x1111, 300, 300},
        {standard, 0, "2301", 0x2301, 300, 300},
        {standard, 1, "1111", 0, 300, 300},
        {standard, 2, "1111", 0, 60, 0},
        {older, 0, "1111", 0x1111, 300, 300},
        {older, 0, "2301", 0x1101, 300, 300},
        {older, 0, "0", 0, 300, 300},
        {older, 1, "0", 0x1111, 300, 300},
        {older, 2, "0", 0x1111, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + c.border);
        start_engine(kTwipsPerInch);
        ASSERT_EQ(run(apo({.style = c.style,
                           .width = 4000,
                           .height = 3000,
                           .x = 2000,
                           .y = 2000,
                           .top = 300,
                           .left = 300,
                           .bottom = 300,
                           .right = 300,
                           .border = c.border}),
                      c.revision),
                  -1);
        FrameRecord& frame = only_positioned();
        EXPECT_EQ(frame.border_word, c.border_word);
        EXPECT_EQ(frame.left_margin, c.margin);
        EXPECT_EQ(frame.top_margin, c.margin);
        EXPECT_EQ(frame.bottom_margin, c.margin);
        EXPECT_EQ(frame.right_margin, c.right);
        // The text starts at the left margin, measured from the frame's own edge and not from the
        // page's.
        EXPECT_EQ(frame.x, c.margin);
        release_document();
    }
}

TEST_F(FramesTest, AFrameOfSizeZeroShrinksToItsTextWhenItCloses) {
    for (EngineRevision revision : {standard, older}) {
        start_engine(kTwipsPerInch);
        // With both sizes 0 the open frame first has the remaining room, 10080 wide; the expected
        // values below hold only once APF has closed it.
        ASSERT_EQ(run(apo({.x = 1440, .y = 2000}) + "abc" + tag("APF"), revision), -1);
        FrameRecord& frame = only_positioned();
        // The line's baseline at 100 + 200, its bottom 50 below, then the bottom margin.
        EXPECT_EQ(frame.height, 450);
        // Left margin 100, three characters of 100 each and right margin 100 make 500.
        EXPECT_EQ(frame.width, 100 + 400);
        EXPECT_EQ(&reader_current_frame(), &main_frame_record());
        release_document();
    }
}

TEST_F(FramesTest, TheAnchoringFrameGoesOnBelowOrBesideTheFrame) {
    struct Case {
        const char* what;
        EngineRevision revision;
        int wrap;
        std::int32_t y_after; // the main frame's baseline after APF
        std::int32_t x_after;
    };
    // Without wrapping, the standard revision ends the line "ab" first: the baseline goes from 720
    // to 920, then down by the frame's height of 1000, and x returns to 720. The older revision
    // keeps the line open, so it moves down from 720 and x stays at 720 + 2 * 100 = 920. A
    // wrapping frame leaves both values as they were.
    const std::vector<Case> cases = {
        {"below a frame that does not wrap", standard, 0, 920 + 1000, 720},
        {"beside a wrapping one", standard, 1, 720, 920},
        {"older: below a frame that does not wrap", older, 0, 720 + 1000, 920},
        {"older: beside a wrapping one", older, 1, 720, 920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_engine(kTwipsPerInch);
        layouttest::ItemTrace trace;
        ASSERT_EQ(
            run("ab" + apo({.wrap = c.wrap, .width = 2000, .height = 1000, .x = 5000, .y = 4000}) +
                    "x" + tag("APF"),
                c.revision),
            -1);
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(main.y, c.y_after);
        EXPECT_EQ(main.x, c.x_after);
        EXPECT_EQ(&reader_current_frame(), &main);
        // Must be a fatal check, since stepping back two items from the end of a shorter list
        // would be undefined.
        ASSERT_GE(trace.items.size(), 2u);
        // Only the last two items matter: closing the frame must send colour and then font again,
        // in that order, to the main frame.
        const std::vector<layouttest::TracedItem> last(trace.items.end() - 2, trace.items.end());
        EXPECT_EQ(last, (std::vector<layouttest::TracedItem>{{main_frame, item_colour, main.colour},
                                                             {main_frame, item_font, main.font}}))
            << "the main frame's colour and font come back";
        release_document();
    }
}

TEST_F(FramesTest, BrokenTagsEndTheConversionOrAreDropped) {
    // One malformed or oddly ended tag, with the expected exit code, -1 for none, and the number
    // of frames that exist afterwards.
    struct Case {
        const char* what;
        EngineRevision revision;
        std::string input;
        int exit;
        size_t frames;
    };
    // Ten of the fifteen parameters apo writes: the tag stops before its margins and border.
    const std::string ten = tag("APO", {"1", "1", "0", "0", "0", "0", "100", "100", "0", "0"});
    // A missing parameter ends the conversion with code 2 in the standard revision, while the
    // older one skips the tag and goes on; neither leaves a frame behind. The border word is the
    // exception: when it ends at RS it counts as 0 and the frame still opens. Those cases use
    // style 0 because the other styles ignore the word.
    const std::vector<Case> cases = {
        {"a missing parameter", standard, ten, 2, 0},
        {"older: a missing parameter drops the tag", older, ten + "x", -1, 0},
        {"a missing placement parameter", standard, tag("PDS", {"0", "0", "1"}), 2, 0},
        {"older: a missing placement parameter drops the tag", older,
         tag("PDS", {"0", "0", "1"}) + "x", -1, 0},
        {"a borderless frame ending its border word at RS", standard,
         apo({.style = 0, .width = 100, .height = 100, .border = "0"}, false), -1, 1},
        {"older: likewise", older,
         apo({.style = 0, .width = 100, .height = 100, .border = "0"}, false), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_engine(kTwipsPerInch);
        EXPECT_EQ(run(c.input, c.revision), c.exit);
        EXPECT_EQ(positioned().size(), c.frames);
        if (c.frames == 1) {
            EXPECT_EQ(positioned().front()->border_word, 0);
        }
        release_document();
    }
}

// Frame 8 is a frame like any other: a failed open is told apart from it.
TEST_F(FramesTest, AFrameThatCannotBeOpenedEndsTheConversionOrTheTag) {
    // Opens footnote frames until the highest id is taken, which leaves no slot for the frame the
    // tag asks for.
    const Prepare fill_table = [this](FrameRecord&) {
        while (vantrel_find_frame_by_id(kMaxFrames - 1) == nullptr) {
            open_frame(footnote_frame, 0, 0, 0, 100, 100);
        }
    };
    const std::string input =
        "ab" + apo({.width = 1000, .height = 1000, .x = 2000, .y = 2000}) + "c";
    struct Case {
        EngineRevision revision;
        int exit;
    };
    // The standard revision exits with 5 at the tag, so "c" is never read. The older one drops the
    // tag and puts "c" into the main frame, giving "abc". The main frame stays current either way.
    for (const Case& c : {Case{standard, 5}, Case{older, -1}}) {
        start_engine(kTwipsPerInch);
        layouttest::ItemTrace trace;
        EXPECT_EQ(run(input, c.revision, fill_table), c.exit);
        EXPECT_EQ(&reader_current_frame(), &main_frame_record());
        EXPECT_EQ(trace.text(), c.exit == -1 ? "abc" : "ab");
        release_document();
    }
}

TEST_F(FramesTest, AnEndWithoutAnOpenFrameChangesNothing) {
    for (EngineRevision revision : {standard, older}) {
        start_engine(kTwipsPerInch);
        layouttest::ItemTrace trace;
        // Code 5 comes from both revisions, unlike a missing parameter, which the older one
        // tolerates.
        EXPECT_EQ(run("ab" + tag("APF") + "c", revision), 5);
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(main.x, 920) << "the line is not ended";
        EXPECT_EQ(trace.text(), "ab");
        // The x value alone would not show a line end that was written without moving the
        // position, so the frame's stored commands are searched as well.
        EXPECT_EQ(layouttest::describe(peek_bytes(main.command_buffer)).find("new_line"),
                  std::string::npos);
        release_document();
    }
}

TEST_F(FramesTest, APictureFrameHoldsTheBytesAndIsDrawnAsABox) {
    // The picture slot is left out of the device, so the picture can show up only as the rules of
    // its border.
    start_engine(kTwipsPerInch, without_pictures);
    ASSERT_EQ(run("ab" + pds(0, 3000, 3000, 2000, 1500) + tag("PCT", {"0AFF10"}) + "cd"), -1);
    FrameRecord& frame = only_positioned();
    // The hex digits are stored as raw bytes in pairs, "0AFF10" becoming three bytes. They go into
    // the picture frame's own buffer and not into the main frame's text.
    EXPECT_EQ(peek_bytes(frame.command_buffer), std::string("\x0A\xFF\x10", 3));
    EXPECT_EQ(frame.picture, 1);
    EXPECT_EQ(frame.border_word, 0x1111);
    EXPECT_EQ(frame.origin_x, 720) << "placed below the ended line";
    EXPECT_EQ(frame.origin_y, 970);
    FrameRecord& main = main_frame_record();
    EXPECT_EQ(&reader_current_frame(), &main);
    // Ending the line "ab" moves the baseline to 920, and the picture's height brings it to 2420.
    EXPECT_EQ(main.y, 920 + 1500) << "the text goes on below the picture";
    ASSERT_EQ(vantrel_end_processing(), 0);
    EXPECT_EQ(count_prefix("show_text(cd)"), 1);
    // A rule may be drawn from either end, which changes the sign of its length, so both signs
    // count towards the two horizontal and two vertical sides.
    EXPECT_EQ(count_prefix("horizontal_rule(2000,1,") + count_prefix("horizontal_rule(-2000,1,"),
              2);
    EXPECT_EQ(count_prefix("vertical_rule(1500,1,") + count_prefix("vertical_rule(-1500,1,"), 2);
}

TEST_F(FramesTest, ASecondPictureReusesThePlacementTheFirstLeft) {
    // Only one placement is given for two pictures, with a width of 0, so the second one depends
    // on what the first left behind.
    ASSERT_EQ(run(pds(0, 3000, 3000, 0, 1500) + tag("PCT", {"01"}) + tag("PCT", {"02"})), -1);
    const std::vector<FrameRecord*> frames = positioned();
    ASSERT_EQ(frames.size(), 2u);
    // Resolved to 10800, from the left margin to the right one; the second picture must come out
    // with that same width.
    EXPECT_EQ(frames[0]->width, 11520 - 720) << "the rest of the line";
    EXPECT_EQ(frames[1]->width, frames[0]->width);
    EXPECT_EQ(frames[1]->origin_y, frames[0]->origin_y + 1500) << "below the first";
}

TEST_F(FramesTest, OlderPicturesAreEmptyBoxesAndKeepTheLine) {
    struct Case {
        const char* what;
        std::string placement;
        std::int32_t x, y, width, height;
        int wrap;
        std::int32_t main_y; // after the picture
    };
    // The picture without wrapping stands after "ab", at 720 + 200 = 920, and pushes the baseline
    // down by its height, 720 + 1440. Its given place of 3000 is not used. The wrapping one stands
    // exactly at its place and leaves the baseline at 720.
    const std::vector<Case> cases = {
        {"sizes of 0 are an inch", pds(0, 3000, 3000, 0, 0), 920, 770, 1440, 1440, 0, 720 + 1440},
        {"a wrapping picture keeps its place", pds(1, 3000, 4000, 2000, 1000), 3000, 4000, 2000,
         1000, 1, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_engine(kTwipsPerInch, without_pictures);
        ASSERT_EQ(run("ab" + c.placement + tag("PCT", {"0AFF10"}) + "cd", older), -1);
        FrameRecord& frame = only_positioned();
        EXPECT_EQ(frame.origin_x, c.x);
        EXPECT_EQ(frame.origin_y, c.y);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.variant, c.wrap);
        EXPECT_EQ(frame.border_word, 0x1111);
        EXPECT_EQ(peek_bytes(frame.command_buffer), "") << "no picture byte is kept";
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(&reader_current_frame(), &main);
        EXPECT_EQ(main.y, c.main_y);
        ASSERT_EQ(vantrel_end_processing(), 0);
        // The line may reach the device in several pieces, so they are joined before comparing.
        std::string shown;
        for (const auto& text : device.texts) {
            shown += text.text;
        }
        EXPECT_EQ(shown, "abcd") << "the line around the picture is kept";
        EXPECT_EQ(count_prefix("horizontal_rule(") + count_prefix("vertical_rule("), 4);
    }
}

TEST_F(FramesTest, OlderFramesTakeTheLowestFreeId) {
    // Ending a frame with APF does not free its number, so the second frame gets 1. Pictures draw
    // from the same sequence as text frames, which gives the third one 2.
    ASSERT_EQ(run(apo({.width = 1000, .height = 1000, .x = 1000, .y = 1000}) + tag("APF") +
                      apo({.width = 1000, .height = 1000, .x = 3000, .y = 1000}) + tag("APF") +
                      pds(1, 5000, 1000, 1000, 1000) + tag("PCT", {"00"}),
                  older),
              -1);
    const std::vector<FrameRecord*> frames = positioned();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->kind_id, 0);
    EXPECT_EQ(frames[1]->kind_id, 1);
    EXPECT_EQ(frames[2]->kind_id, 2);
}

// The frame's text, as the device places it, lies inside the frame's own rectangle.
TEST_F(FramesTest, AFramesTextLiesInsideItsBox) {
    for (EngineRevision revision : {standard, older}) {
        start_engine(kTwipsPerInch);
        // The engine runs at kTwipsPerInch, so the positions the device receives can be compared
        // directly with the twips in the tag.
        ASSERT_EQ(run(apo({.width = 2880, .height = 1440, .x = 5760, .y = 3000}) + "abc" +
                          tag("APF") + "body",
                      revision),
                  -1);
        ASSERT_EQ(vantrel_end_processing(), 0);
        bool found = false;
        for (const auto& text : device.texts) {
            if (text.text == "abc") {
                found = true;
                // The position is the start of the baseline: three characters reach 300 to the
                // right, 200 above it and 50 below. The loop could pass without meeting the text
                // at all, hence the flag.
                EXPECT_GE(text.x, 5760);
                EXPECT_LE(text.x + 300, 5760 + 2880);
                EXPECT_GE(text.y - 200, 3000);
                EXPECT_LE(text.y + 50, 3000 + 1440);
            }
        }
        EXPECT_TRUE(found) << "the frame's text is drawn";
    }
}

// Lines crossing a wrapping frame in the middle of the page leave its width free: their
// text runs left and right of it, and under it the lines have the full width again.
TEST_F(FramesTest, WrappingTextFlowsAroundAFrameInTheMiddleOfThePage) {
    for (EngineRevision revision : {standard, older}) {
        SCOPED_TRACE(revision == standard ? "standard" : "older");
        start_engine(kTwipsPerInch);
        // Enough text to pass the frame: a full line holds about 105 characters, so some eleven
        // lines above and as many shortened ones beside the frame use up roughly 2100 of the 3250
        // characters, and the rest falls below.
        std::string words;
        for (int i = 0; i < 600; ++i) {
            words += "word ";
        }
        // The first 250 characters put the frame's tag in the middle of running text, a few lines
        // before the place where the frame begins.
        ASSERT_EQ(run(words.substr(0, 250) +
                          apo({.width = 2000, .height = 2000, .x = 4000, .y = 3000}) + "in" +
                          tag("APF") + words,
                      revision),
                  -1);
        ASSERT_EQ(vantrel_end_processing(), 0);
        bool left_of_it = false, right_of_it = false, above = false, below = false;
        for (const auto& text : device.texts) {
            // The frame's own text lies inside the area that the other text must avoid.
            if (text.text == "in") {
                continue;
            }
            const std::int64_t left = text.x;
            const std::int64_t right = left + 100 * static_cast<std::int64_t>(text.text.size());
            // A line touches the frame when its box, from 200 above the baseline to 50 below,
            // meets the range 3000 to 5000. That makes baselines from 2950 to 5200 count as
            // crossing.
            const bool crosses = text.y + 50 >= 3000 && text.y - 200 <= 5000;
            if (crosses) {
                EXPECT_TRUE(right <= 4000 || left >= 6000)
                    << text.text << " at " << text.x << "," << text.y;
                // The flags show that both sides are used; the check above would also hold if all
                // the text stayed on one side. Outside the crossing range only pieces spanning the
                // frame's whole width count, so a short last line proves nothing.
                left_of_it = left_of_it || right <= 4000;
                right_of_it = right_of_it || left >= 6000;
            } else if (left < 4000 && right > 6000) {
                (text.y < 3000 ? above : below) = true;
            }
        }
        EXPECT_TRUE(left_of_it);
        EXPECT_TRUE(right_of_it);
        EXPECT_TRUE(above) << "full lines above the frame";
        EXPECT_TRUE(below) << "and below it";
        release_document();
    }
}

} // namespace
