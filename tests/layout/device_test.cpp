// The device wrappers: calls with a slot present and empty, unit conversion, define_font
// and the font registry, and the picture hand-off through a work file.
#include <functional>
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::all_slots;
using layouttest::LayoutTest;
using layouttest::put_bytes;
using layouttest::slot_bit;
using Log = std::vector<std::string>;

// Tests the layer between the layout engine and an output device whose functions sit in slots that
// may be empty. The wrappers keep the position in twips themselves, convert lengths to device
// units, and either call the slot, stand in for it with other slots, or skip it. Fonts defined
// through the layer are also entered in a registry, and pictures travel by way of a work file. A
// recording device logs the calls that arrive, so tests compare that log, the result and the
// position afterwards.
class DeviceTest : public LayoutTest {};

TEST_F(DeviceTest, WrappersCallTheirSlotOrStandInForIt) {
    struct Case {
        const char* name;
        std::uint32_t missing; // slots left empty
        // Kept as a callable because it must not run until the engine has been restarted with this
        // case's slots.
        std::function<int()> call;
        Log log;
        int result;
        // The position is the wrappers' own record, so it moves even where the slot for the
        // movement is empty.
        std::int32_t x, y; // twips afterwards
    };
    // Every case starts at x 200, y 300, line start 50, line advance 240.
    const std::vector<Case> cases = {
        {"set_x", 0, [] { return device_set_x(1440); }, {"set_x(1440)"}, 0, 1440, 300},
        {"set_x empty", slot_bit(slot_set_x), [] { return device_set_x(1440); }, {}, 0, 1440, 300},
        {"move_x", 0, [] { return device_move_x(100); }, {"move_x(100)"}, 0, 300, 300},
        {"move_x empty",
         slot_bit(slot_move_x),
         [] { return device_move_x(100); },
         {"set_x(300)"},
         0,
         300,
         300},
        {"move_y empty",
         slot_bit(slot_move_y),
         [] { return device_move_y(-100); },
         {"set_y(200)"},
         0,
         200,
         200},
        {"new_line", 0, [] { return device_new_line(); }, {"new_line()"}, 0, 50, 540},
        {"new_line empty",
         slot_bit(slot_new_line),
         [] { return device_new_line(); },
         {"set_x(50)", "move_y(240)"},
         0,
         50,
         540},
        {"new_line, move_y empty",
         slot_bit(slot_new_line) | slot_bit(slot_move_y),
         [] { return device_new_line(); },
         {"set_x(50)", "set_y(540)"},
         0,
         50,
         540},
        {"set_line_start beside new_line",
         slot_bit(slot_set_line_start),
         [] { return device_set_line_start(70); },
         {},
         -1,
         200,
         300},
        {"set_line_start without new_line",
         slot_bit(slot_set_line_start) | slot_bit(slot_new_line),
         [] { return device_set_line_start(70); },
         {},
         0,
         200,
         300},
        {"set_line_advance beside new_line",
         slot_bit(slot_set_line_advance),
         [] { return device_set_line_advance(70); },
         {},
         -1,
         200,
         300},
        {"set_colour",
         0,
         [] { return device_set_colour(0x102030); },
         {"set_colour(16,32,48)"},
         0,
         200,
         300},
        {"set_colour empty",
         slot_bit(slot_set_colour),
         [] { return device_set_colour(1); },
         {},
         0,
         200,
         300},
        {"select_font empty",
         slot_bit(slot_select_font),
         [] { return device_select_font(4); },
         {},
         0,
         200,
         300},
        {"horizontal_rule",
         0,
         [] { return device_horizontal_rule(-300, 1, 0xFF); },
         {"horizontal_rule(-300,1,255)"},
         0,
         200,
         300},
        {"vertical_rule empty",
         slot_bit(slot_vertical_rule),
         [] { return device_vertical_rule(300, 1, 0); },
         {},
         0,
         200,
         300},
        {"begin_page",
         0,
         [] { return device_begin_page(12240, 15840); },
         {"begin_page(12240,15840)"},
         0,
         200,
         300},
        {"begin_page empty",
         slot_bit(slot_begin_page),
         [] { return device_begin_page(12240, 15840); },
         {},
         -1,
         200,
         300},
        {"end_page empty",
         slot_bit(slot_end_page),
         [] { return device_end_page(); },
         {},
         -1,
         200,
         300},
        {"char width empty",
         slot_bit(slot_get_char_width),
         [] { return device_get_char_width(1, 'a'); },
         {},
         0,
         200,
         300},
        {"font height with superscript",
         0,
         [] { return device_get_font_height(1, 0x10); },
         {},
         230,
         200,
         300},
        {"font depth with subscript",
         0,
         [] { return device_get_font_depth(1, 0x20); },
         {},
         -10,
         200,
         300},
        {"font depth empty",
         slot_bit(slot_get_font_depth),
         [] { return device_get_font_depth(1, 0); },
         {},
         0,
         200,
         300},
        {"strike height", 0, [] { return device_get_strike_height(1); }, {}, 40, 200, 300},
        {"define_font empty",
         slot_bit(slot_define_font),
         [] { return device_define_font(0, "Courier", 10, 0); },
         {},
         0,
         200,
         300},
    };
    for (const Case& c : cases) {
        // The restart clears position and slots between cases. At kTwipsPerInch device units equal
        // twips, so the logged numbers can be compared with x and y directly.
        start_engine(kTwipsPerInch, all_slots & ~c.missing);
        device_set_x(200);
        device_set_y(300);
        device_set_line_start(50);
        device_set_line_advance(240);
        // The four calls above are logged as well, so the log is emptied just before the call
        // under test.
        device.clear_log();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(device.log, c.log) << c.name;
        EXPECT_EQ(device_get_x(), c.x) << c.name;
        EXPECT_EQ(device_get_y(), c.y) << c.name;
    }
}

TEST_F(DeviceTest, ANegativeDeviceStatusIsPassedBack) {
    // The recording device now answers its calls with this value, and the wrappers must hand it on
    // unchanged.
    device.status = -7;
    EXPECT_EQ(device_set_x(10), -7);
    EXPECT_EQ(device_move_y(10), -7);
    EXPECT_EQ(device_select_font(2), -7);
    // A failing set_x stops the stand-in for new_line before its move.
    start_engine(kTwipsPerInch, all_slots & ~slot_bit(slot_new_line));
    device.status = -7;
    device.clear_log();
    EXPECT_EQ(device_new_line(), -7);
    // The line start is 0 because none was set after the restart. A second entry would mean that
    // the move was tried although set_x had failed.
    EXPECT_EQ(device.log, Log({"set_x(0)"}));
}

TEST_F(DeviceTest, ShowTextDrainsTheStreamAndAdvancesByTheWidths) {
    const int buffer = vantrel_bufopen(64);
    put_bytes(buffer, std::string("a\0b", 3));
    device_select_font(1);
    device_set_x(100);
    // Selecting the font and setting x are logged too and would spoil the comparison.
    device.clear_log();
    EXPECT_EQ(device_show_text(vantrel_standard_buffer(buffer)), 0);
    // The expected string has 10 + 3 + 1 = 14 characters. The length must be given, since the zero
    // byte inside would end a plain literal.
    EXPECT_EQ(device.log, Log({std::string("show_text(a\0b)", 14)})) << "the length is passed";
    // Three characters of 100 twips each move x from 100 to 400, the zero byte counting like the
    // others.
    EXPECT_EQ(device_get_x(), 400);
    EXPECT_EQ(vantrel_buffer_size(buffer), 0);
    // Bytes pushed back in front of the stream are drawn too.
    put_bytes(buffer, "cd");
    vantrel_bufget(buffer);
    vantrel_bufget(buffer);
    // Pushed back in reverse, d before c, because the last byte pushed is the first read. With x
    // on top the stream reads "xcd".
    vantrel_bufunget('d', buffer);
    vantrel_bufunget('c', buffer);
    vantrel_bufunget('x', buffer);
    device.clear_log();
    // A positive answer is handed on like a negative one.
    device.show_text_result = 3;
    EXPECT_EQ(device_show_text(vantrel_standard_buffer(buffer)), 3);
    EXPECT_EQ(device.log, Log({"show_text(xcd)"}));
    // Without the slot nothing is read.
    start_engine(kTwipsPerInch, all_slots & ~slot_bit(slot_show_text));
    const int other = vantrel_bufopen(64);
    put_bytes(other, "ef");
    EXPECT_EQ(device_show_text(vantrel_standard_buffer(other)), -1);
    // The bytes remain in the buffer, so a refused call loses no text.
    EXPECT_EQ(vantrel_buffer_size(other), 2);
}

TEST_F(DeviceTest, LengthsAreConvertedAtTheDeviceResolution) {
    struct Case {
        std::int32_t resolution;
        std::int32_t device_x; // what set_x(1440) passes
        std::int32_t width;    // twips of a 50-unit character
        std::int32_t refused;  // device_init's result
    };
    // At 720 units to the inch, 1440 twips are 720 units and a 50-unit character is 100 twips
    // wide. A resolution of 0 or below is refused with -1, and lengths then convert at 1440; the
    // case before used 720, so this is not just the old value kept.
    const std::vector<Case> cases = {
        {1440, 1440, 50, 0},
        {720, 720, 100, 0},
        {0, 1440, 50, -1},
        {-5, 1440, 50, -1},
    };
    for (const Case& c : cases) {
        vantrel_init_buffers();
        EXPECT_EQ(device_init("", c.resolution), c.refused) << c.resolution;
        device.install();
        device.char_width = 50;
        // Cleared so that the log holds the one set_x call whose argument is compared.
        device.clear_log();
        device_set_x(1440);
        EXPECT_EQ(device.log, Log({"set_x(" + std::to_string(c.device_x) + ")"})) << c.resolution;
        EXPECT_EQ(device_get_char_width(1, 'a'), c.width) << c.resolution;
    }
}

TEST_F(DeviceTest, ConversionDoesNotOverflowAtHighResolutions) {
    device_init("", 100000);
    // 1000000 * 100000 / 1440 is 69444444.4, cut to 69444444. The product is 100000000000, far
    // beyond 32 bits, so it has to be formed in a wider type.
    EXPECT_EQ(twips_to_device(1000000), 69444444);
    // The way back gives 999999.99, which is cut as well, so a round trip can lose one twip.
    EXPECT_EQ(device_to_twips(69444444), 999999);
    EXPECT_EQ(twips_to_device(-1000000), -69444444) << "truncated toward zero";
}

TEST_F(DeviceTest, DefineFontInheritsFromTheParentsRecord) {
    // The three fonts take ids 1 to 3, and the cases below use 3 as parent: Times, size 12,
    // attributes 1.
    ASSERT_EQ(device_define_font(0, "Courier", 10, 0), 1);
    ASSERT_EQ(device_define_font(0, "Helvetica", 11, 0), 2);
    ASSERT_EQ(device_define_font(0, "Times", 12, 1), 3);
    struct Case {
        int parent;
        std::string name;
        std::int32_t size, attributes;
        std::string record_name;
        std::int32_t record_size, record_attributes;
    };
    const std::string long_name(40, 'N');
    // An empty name, a size of -1 and attributes of -1 each take the parent's value, whereas
    // attributes of 0 are a real value and stay 0. Names are cut to 30 characters. Parent 77 has
    // no record, so an empty name stays empty.
    const std::vector<Case> cases = {
        {3, "", 10, 2, "Times", 10, 2},     {3, "", -1, 0, "Times", 12, 0},
        {3, "Arial", 9, -1, "Arial", 9, 1}, {0, long_name, 8, 0, long_name.substr(0, 30), 8, 0},
        {77, "", 14, 0, "", 14, 0}, // a parent without a record gives nothing
    };
    for (const Case& c : cases) {
        device.clear_log();
        const int id = device_define_font(c.parent, c.name, c.size, c.attributes);
        ASSERT_GT(id, 0) << c.name;
        // The device is given the size, the attributes and an empty name as the caller passed
        // them; inherited values go only into the record. The name is cut for both.
        const std::string passed = c.name.substr(0, 30);
        EXPECT_EQ(device.log,
                  Log({"define_font(" + std::to_string(c.parent) + "," + passed + "," +
                       std::to_string(c.size) + "," + std::to_string(c.attributes) + ")"}));
        const FontRecord* record = find_font_record(id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name, c.record_name);
        EXPECT_EQ(record->size, c.record_size);
        EXPECT_EQ(record->attributes, c.record_attributes);
    }
}

TEST_F(DeviceTest, FontIdsOutsideTheRegistryGetNoRecord) {
    struct Case {
        int device_id;
        int result;
    };
    // Only the id 500 is entered here. 501 lies beyond the registry but is still returned to the
    // caller, while a negative answer becomes 0, unlike in the movement wrappers. 500 comes last
    // so that its record is there for the check after the loop.
    for (const Case& c : std::vector<Case>{{0, 0}, {501, 501}, {-3, 0}, {500, 500}}) {
        device.define_font_result = c.device_id;
        EXPECT_EQ(device_define_font(0, "Courier", 10, 0), c.result) << c.device_id;
        FontRecord record;
        // The lookup by copy reports 5 when there is no record, and the lookup by pointer gives
        // null for the same ids.
        EXPECT_EQ(vantrel_get_font_record(c.device_id, record), c.device_id == 500 ? 0 : 5);
        EXPECT_EQ(find_font_record(c.device_id) != nullptr, c.device_id == 500);
    }
    // An id the registry knows keeps its first record.
    device.define_font_result = 500;
    // The device hands out 500 again for another font; the definition succeeds, but the record
    // keeps the name Courier.
    EXPECT_EQ(device_define_font(0, "Times", 20, 1), 500);
    EXPECT_EQ(find_font_record(500)->name, "Courier");
}

// Supplies picture data for the tests of the hand-off: a buffer filled with given bytes and a
// 700-byte pattern that takes three pieces of up to 256 bytes, 256 + 256 + 188.
class PictureTest : public LayoutTest {
  protected:
    int picture_buffer(const std::string& bytes) {
        const int buffer = vantrel_bufopen(4096);
        put_bytes(buffer, bytes);
        return buffer;
    }
    std::string picture() {
        std::string bytes;
        for (int i = 0; i < 700; ++i) {
            // The product is cut to its low byte, so the pattern runs through many values, zero
            // included. A copy that stopped at a zero byte would come out short.
            bytes += static_cast<char>(i * 7);
        }
        return bytes;
    }
};

TEST_F(PictureTest, TheDevicesAnswerIsMappedAndTheWorkFileDeleted) {
    struct Case {
        int device_result;
        int result;
    };
    // The device's 0 becomes 1, positive answers become 0, and a negative one becomes -1 whatever
    // its size.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 0}, {2, 0}, {-4, -1}}) {
        device.place_picture_result = c.device_result;
        device.clear_log();
        const int buffer = picture_buffer(picture());
        EXPECT_EQ(device_place_picture(buffer, 10, 20, 300, 400), c.result) << c.device_result;
        EXPECT_EQ(device.log, Log({"place_picture(10,20,300,400)"}));
        // The recording device notes this during its own call, because the file is already deleted
        // when the wrapper returns.
        EXPECT_TRUE(device.picture_file_existed);
        EXPECT_EQ(device.picture_bytes, picture()) << "every piece reached the file";
        EXPECT_EQ(device.picture_name.rfind(dir.path() + "/QZ", 0), 0u) << device.picture_name;
        // The picture is used up whatever the device answered, so its bytes cannot be taken for
        // something else later.
        EXPECT_EQ(vantrel_buffer_size(buffer), 0);
        EXPECT_TRUE(dir.entries().empty()) << "nothing is left in the directory";
        vantrel_bufclose(buffer);
    }
}

TEST_F(PictureTest, WithoutTheSlotNothingIsTouched) {
    start_engine(kTwipsPerInch, all_slots & ~slot_bit(slot_place_picture));
    const int buffer = picture_buffer("abc");
    // The result 0 is the same as for a device that answers 1 or 2, but here the buffer keeps its
    // bytes and no work file is made.
    EXPECT_EQ(device_place_picture(buffer, 0, 0, 10, 10), 0);
    EXPECT_EQ(vantrel_buffer_size(buffer), 3);
    EXPECT_TRUE(dir.work_files().empty());
}

TEST_F(PictureTest, AFailingWriteDeletesTheFileAndDrainsThePicture) {
    rt::FakeIfs ifs;
    // The fake file system has to be in place before the picture is handed over, so that it sees
    // the writes.
    ifs.install();
    ifs.fail_write_at = 2; // the second piece of 256 bytes
    const int buffer = picture_buffer(picture());
    // The first 256 bytes are written and the second write fails, so the result is -1. The rest of
    // the picture is still read off the buffer, and the partly written file is removed.
    EXPECT_EQ(device_place_picture(buffer, 0, 0, 10, 10), -1);
    EXPECT_TRUE(device.log.empty()) << "the device never sees a partial picture";
    EXPECT_EQ(vantrel_buffer_size(buffer), 0);
    EXPECT_EQ(ifs.work_file_count(), 0);
}

} // namespace
