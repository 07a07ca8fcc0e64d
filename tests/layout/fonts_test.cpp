// Engine fonts: the default font, variants, scaling and the font definition table.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;

// Exercises the engine's font functions through the layout fixture: a test defines a font on the
// device or asks the engine for a variant, then reads the resulting id back as a FontRecord and
// compares name, size and attributes. record_of() is the shared step; it also expects the lookup
// to return 0, so a bad id shows up as a failure there and not just as an empty record. Frames are
// plain local FrameRecords, since these functions take what they need from the frame's fields.
class FontsTest : public LayoutTest {
  protected:
    FontRecord record_of(int id) {
        FontRecord record;
        EXPECT_EQ(vantrel_get_font_record(id, record), 0) << id;
        return record;
    }
};

TEST_F(FontsTest, ScaledSizesRoundUpPastHalf) {
    struct Case {
        std::int32_t size;
        int percent;
        std::int32_t scaled;
    };
    // An exact half goes down: 10 at 125 percent is 12.5 and gives 12, 9 at 150 is 13.5 and gives
    // 13. Anything past half goes up: 12 at 80 is 9.6 and gives 10.
    const std::vector<Case> cases = {
        {12, 80, 10}, {10, 80, 8},   {15, 80, 12},  {11, 80, 9},
        {13, 80, 10}, {10, 125, 12}, {13, 125, 16}, {9, 150, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaled_point_size(c.size, c.percent), c.scaled) << c.size << "@" << c.percent;
        const int base = device_define_font(0, "Times", c.size, 1);
        const FontRecord scaled = record_of(vantrel_scaled_font(base, c.percent));
        EXPECT_EQ(scaled.name, "Times");
        EXPECT_EQ(scaled.size, c.scaled) << c.size << "@" << c.percent;
        EXPECT_EQ(scaled.attributes, 1);
    }
    EXPECT_EQ(vantrel_scaled_font(77, 80), 77) << "a font without a record stays as it is";
}

TEST_F(FontsTest, ShiftedTextIsDrawnInTheEightyPercentFont) {
    FrameRecord frame;
    frame.font = device_define_font(0, "Times", 12, 0);
    EXPECT_EQ(display_font_for_attributes(frame), frame.font);
    for (int flag : {attr_superscript, attr_subscript}) {
        frame.active_attributes = flag | attr_bold;
        const FontRecord shown = record_of(display_font_for_attributes(frame));
        EXPECT_EQ(shown.name, "Times");
        EXPECT_EQ(shown.size, 10);
    }
    frame.active_attributes = 0;
    frame.requested_attributes = attr_superscript; // requested is not yet drawn
    EXPECT_EQ(display_font_for_attributes(frame), frame.font);
}

TEST_F(FontsTest, DefaultFontAndVariants) {
    FrameRecord frame;
    const int plain = vantrel_set_default_font_for_frame(frame);
    EXPECT_EQ(frame.font, plain);
    const FontRecord courier = record_of(plain);
    EXPECT_EQ(courier.name, "Courier");
    EXPECT_EQ(courier.size, 10);
    EXPECT_EQ(courier.attributes, 0);

    frame.font = vantrel_set_font_and_point_size(frame, "Courier", 12);
    frame.requested_attributes = attr_underline;
    frame.active_attributes = attr_underline | attr_strike;
    // Only the two lowest bits reach the font and the frame's attribute fields. The capitals bit
    // is dropped, while underline and strike stay set beside the new bits.
    const FontRecord both = record_of(vantrel_set_font_attributes(frame, 3 | attr_capitals));
    EXPECT_EQ(both.name, "Courier");
    EXPECT_EQ(both.size, 12);
    EXPECT_EQ(both.attributes, 3);
    EXPECT_EQ(frame.requested_attributes, attr_underline | 3);
    EXPECT_EQ(frame.active_attributes, attr_underline | attr_strike | 3);

    // The active attributes still hold 3 here, so the italic result shows that a new face takes
    // its style from the requested ones.
    frame.requested_attributes = attr_italic;
    const FontRecord italic = record_of(vantrel_set_font_and_point_size(frame, "Helvetica", 9));
    EXPECT_EQ(italic.name, "Helvetica");
    EXPECT_EQ(italic.attributes, attr_italic);
}

TEST_F(FontsTest, AVariantOfNoFontIsTheDefaultFontsVariant) {
    FrameRecord frame; // font 0: nothing to inherit
    device.clear_log();
    const FontRecord bold = record_of(vantrel_set_font_attributes(frame, attr_bold));
    // Exactly one definition is logged: the bold Courier is made directly, without defining the
    // plain one first.
    EXPECT_EQ(device.log, (std::vector<std::string>{"define_font(0,Courier,10,1)"}));
    EXPECT_EQ(bold.name, "Courier");
    EXPECT_EQ(bold.attributes, 1);
}

TEST_F(FontsTest, RecordsOutsideTheRegistryFailWithFive) {
    for (int id : {501, 0, -1, 77}) {
        // Filled beforehand so that the test sees the failed lookup blank the record.
        FontRecord record{"stale", 9, 9};
        EXPECT_EQ(vantrel_get_font_record(id, record), 5) << id;
        EXPECT_EQ(record.name, "");
        EXPECT_EQ(record.size, 0);
        EXPECT_EQ(record.attributes, 0);
    }
}

TEST_F(FontsTest, TheDefinitionTableKeepsTheFirstSeventyFive) {
    for (int i = 1; i <= 80; ++i) {
        // The first name has 45 characters and comes back as 31, "Face1" plus 26 of the 40 x's.
        const std::string name = "Face" + std::to_string(i) + std::string(40, 'x');
        EXPECT_EQ(vantrel_add_font_definition(i * 10, name), i <= 75 ? 0 : 8) << i;
    }
    EXPECT_EQ(vantrel_get_font_name_from_id(10), "Face1" + std::string(26, 'x'));
    EXPECT_EQ(vantrel_get_font_name_from_id(750).substr(0, 6), "Face75");
    EXPECT_EQ(vantrel_get_font_name_from_id(760), "");
    EXPECT_EQ(vantrel_get_font_name_from_id(11), "");
    vantrel_clear_font_definitions();
    EXPECT_EQ(vantrel_get_font_name_from_id(10), "");
    // A repeated id is accepted with 0, but lookup still answers with the earlier name.
    EXPECT_EQ(vantrel_add_font_definition(5, "Times"), 0);
    EXPECT_EQ(vantrel_add_font_definition(5, "Arial"), 0);
    EXPECT_EQ(vantrel_get_font_name_from_id(5), "Times") << "the first entry with the id";
}

} // namespace
