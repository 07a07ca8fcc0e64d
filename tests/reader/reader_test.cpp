// The graphics reader core: signatures, framing, stop conditions, the mapping into output
// units, the picture box limit, and input that is malformed or cut short.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/reader.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/identity_file.h"
#include "tests/support/recording_client.h"

using namespace gfxtest;

namespace {

// Builds the smallest file the version-2 check accepts: 21 bytes, made of a two-byte code, one
// length byte (0x12, so 18) and 18 bytes of text ending in NUL. The cases below spoil single bytes
// of this array by index, so they depend on that layout.
Bytes signature_bytes() {
    GraphicsBuilder file;
    file.signature();
    return file.bytes();
}

} // namespace

// Each case opens the reader on its bytes and does not run it, so the outcome depends on the
// signature check alone. A refusal arrives as a thrown ConversionExit with code 9; acceptance
// leaves the code at 0 and the version in the reader state.
TEST(ReaderSignature, AcceptsVersion2And3AndRefusesTheRest) {
    const Bytes v2 = signature_bytes();
    Bytes lower = v2;
    // Starts at 3 to leave the code and length bytes alone. The closing NUL passes through tolower
    // unchanged, so only the letters of the text differ.
    for (std::size_t i = 3; i < lower.size(); ++i) {
        lower[i] = static_cast<std::uint8_t>(std::tolower(lower[i]));
    }
    Bytes flagged = v2;
    // Sets bit 15 of the little-endian code. A signature with that bit is refused, although later
    // records are read with the bit ignored, as CodeIsReadWithoutBit15 shows.
    flagged[1] = 0x80; // 1F 80 12
    Bytes no_nul = v2;
    no_nul.back() = 'X';
    Bytes short_text = v2;
    // Index 19 is the 17th text byte, the final 'e', because the text starts at index 3. The
    // record still declares 18 bytes and still ends in NUL; only the string inside it is shorter.
    short_text[19] = 0; // "TWG Graphics Fil"
    GraphicsBuilder v3;
    // The banner is given in lower case here and in capitals with a wrong last letter below, so
    // the pair separates a difference in case, which is accepted, from a difference in spelling,
    // which is not.
    v3.version3_header("korvan intermediate graphics 3-d model file");
    GraphicsBuilder v3_wrong;
    v3_wrong.version3_header("KORVAN INTERMEDIATE GRAPHICS 3-D MODEL FILX");
    struct Case {
        const char* name;
        Bytes bytes;
        int version; // 0: refused with 9
    };
    const std::vector<Case> cases = {
        {"version 2", v2, 2},
        {"version 2 in lower case", lower, 2},
        {"code with bit 15", flagged, 0},
        {"18th byte not NUL", no_nul, 0},
        {"text one short", short_text, 0},
        {"version 3, banner in other case", v3.bytes(), 3},
        {"version 3, wrong banner", v3_wrong.bytes(), 0},
        {"empty file", {}, 0},
        {"garbage", {0x25, 0x50, 0x44}, 0},
        {"cut inside the signature", Bytes(v2.begin(), v2.begin() + 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new segment and scope for each case. The scope is declared after the segment, so it is
        // destroyed first, and both outlive the close_graphics_reader call at the end of the loop
        // body.
        auto segment = std::make_unique<DataSegment>();
        DsScope scope(*segment);
        const Bytes bytes = c.bytes;
        std::size_t next = 0;
        int code = 0;
        try {
            // The byte source returns 0 to 255, or -1 once the input is used up. The conditional
            // has type int, so a 0xFF byte arrives as 255 and cannot be mistaken for the end.
            open_graphics_reader([&] { return next < bytes.size() ? bytes[next++] : -1; });
        } catch (const ConversionExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, c.version == 0 ? 9 : 0);
        // The version is compared only for accepted files; for a refused one the case table holds
        // 0 as a marker, not as an expected state value.
        if (c.version != 0) {
            EXPECT_EQ(reader_state().version, c.version);
        }
        // Reached after a refusal as well, since the exception is caught above, so every open is
        // paired with a close before the next case starts.
        close_graphics_reader();
    }
}

// A version-3 file is read as the version-2 file its entity stream converts into: the
// signature record, the default picture header and the end, and nothing of the stray
// characters.
TEST(ReaderSignature, Version3FileIsReadAsItsConversion) {
    GraphicsBuilder file;
    // The digits after the banner are the stray characters: they must add no record and must not
    // make the conversion fail.
    file.version3_header(kVersion3Banner).raw({'1', ' ', '2', '\n'});
    const ReaderRun run = run_recording_reader(file.bytes(), RecordingClient::all_slots());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.codes(), (std::vector<int>{gr_signature, gr_picture_header}));
    // Format 1 is real_64. Together with one unit per inch it comes from the default picture
    // header, as the input contains no header record of its own.
    EXPECT_EQ(run.final_state.number_format, 1);
    EXPECT_EQ(run.final_state.units_per_inch, 1.0);
}

// Every length form is read, in its shortest and in longer forms, and the record after
// it starts at the right byte.
TEST(ReaderFraming, LengthFormsAndCodes) {
    // Up to 254 the length is one byte. Otherwise 0xFF comes first, then a 16-bit word; if bit 15
    // of that word is set, its other bits are the high part and a second word is the low part. For
    // 70000, or 0x11170, the high part 1 gives 01 80 and the low part 0x1170 gives 70 11.
    struct Case {
        std::uint32_t length;
        LengthForm form;
        Bytes expected_length_bytes;
    };
    const std::vector<Case> cases = {
        {0, LengthForm::shortest, {0x00}},
        {254, LengthForm::shortest, {0xFE}},
        {255, LengthForm::shortest, {0xFF, 0xFF, 0x00}},
        {300, LengthForm::shortest, {0xFF, 0x2C, 0x01}},
        {32767, LengthForm::shortest, {0xFF, 0xFF, 0x7F}},
        {32768, LengthForm::shortest, {0xFF, 0x00, 0x80, 0x00, 0x80}},
        {70000, LengthForm::shortest, {0xFF, 0x01, 0x80, 0x70, 0x11}},
        {5, LengthForm::word, {0xFF, 0x05, 0x00}},
        {5, LengthForm::long_form, {0xFF, 0x00, 0x80, 0x05, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Checks the builder's own encoding first, so that a failure further down points to the
        // reader and not to bytes that were written wrongly.
        EXPECT_EQ(encode_length(c.length, c.form), c.expected_length_bytes);
        GraphicsBuilder file = identity_file();
        // The -1 leaves the declared length equal to the size of the body. Other tests put a
        // number there to declare a length the body does not have.
        file.record(gr_code_37, file.body().raw(Bytes(c.length, 0xAB)),
                    RecordOptions{false, c.form, -1});
        // This record is the probe for alignment: if the reader took one byte too many or too few
        // for the length before it, the code or the coordinates here would come out wrong.
        file.record(gr_move_to, file.body().point(10, 20));
        file.end();
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_code_37, gr_move_to});
        ASSERT_EQ(run.exit_code, 0);
        // ASSERT, not EXPECT, because the lines below index the records directly. A failure leaves
        // the whole test, so the remaining cases are then not run.
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_code_37, gr_move_to}));
        EXPECT_EQ(run.records[0].length, c.length);
        ASSERT_EQ(run.records[1].points.size(), 1u);
        EXPECT_EQ(run.records[1].points[0].int_x, 10);
        EXPECT_EQ(run.records[1].points[0].int_y, 20);
    }
}

TEST(ReaderFraming, CodeIsReadWithoutBit15) {
    GraphicsBuilder file = identity_file();
    // The true sets bit 15 in the written code. The record must still reach the gr_text slot and
    // be reported under the plain code.
    file.record(gr_text, file.body().point(1, 2).text("hi").u8(0), RecordOptions{true});
    file.end();
    const ReaderRun run = run_recording_reader(file.bytes(), {gr_text});
    ASSERT_EQ(run.codes(), (std::vector<int>{gr_text}));
    // Compared as a C string, so the comparison stops at the NUL that the u8(0) put after the
    // text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.records[0].text.bytes.data())), "hi");
}

TEST(ReaderStop, EndCodesAndPictureEnd) {
    // A top-level FF FF ends the file although more records follow.
    GraphicsBuilder after_end = identity_file();
    after_end.record(gr_move_to, after_end.body().point(1, 1)).end();
    after_end.record(gr_move_to, after_end.body().point(2, 2)).end();

    // A record whose code reads 0x7FFF is skipped by its length at the top level.
    GraphicsBuilder masked_end = identity_file();
    // The body is filled with the end code itself. A reader that went on without skipping the body
    // would meet FF FF there and stop before the move, which the expected list would reveal.
    masked_end.record(kMaskedEndCode, masked_end.body().u16(0xFFFF).u16(0xFFFF));
    masked_end.record(gr_move_to, masked_end.body().point(1, 1)).end();

    // gr_picture_end without a callback ends the loop before its length is read.
    GraphicsBuilder picture_end = identity_file();
    picture_end.record(gr_move_to, picture_end.body().point(1, 1));
    // The word 7 is looked up again at the end of the test, to show that the body is parsed when
    // the client has a slot for this record.
    picture_end.record(gr_picture_end, picture_end.body().u16(7));
    picture_end.record(gr_move_to, picture_end.body().point(2, 2)).end();

    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> slots;
        std::vector<int> expected;
    };
    // The same picture_end bytes are run with and without the slot: without it the second move is
    // lost, with it the loop goes on to gr_end. The cut at 43 falls just behind the first move,
    // after 21 bytes of signature, 15 of short header and 7 of move, so the input ends where FF FF
    // would have been.
    const std::vector<Case> cases = {
        {"bytes after gr_end", after_end.bytes(), {gr_move_to}, {gr_move_to}},
        {"0x7FFF skipped", masked_end.bytes(), {gr_move_to}, {gr_move_to}},
        {"picture end without slot", picture_end.bytes(), {gr_move_to}, {gr_move_to}},
        {"picture end with slot",
         picture_end.bytes(),
         {gr_move_to, gr_picture_end},
         {gr_move_to, gr_picture_end, gr_move_to}},
        {"end of input without gr_end",
         Bytes(after_end.bytes().begin(), after_end.bytes().begin() + 43),
         {gr_move_to},
         {gr_move_to}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReaderRun run = run_recording_reader(c.bytes, c.slots);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.codes(), c.expected);
    }
    // The table compares codes only, so the file is run once more to look at the state recorded
    // with the picture end.
    const ReaderRun with_slot =
        run_recording_reader(picture_end.bytes(), {gr_move_to, gr_picture_end});
    EXPECT_EQ(with_slot.records_of(gr_picture_end).at(0).state.picture_end_word, 7);
}

// Points mapped into output units, for both number formats and both kinds of client.
TEST(ReaderMapping, PointsMatchHandComputedValues) {
    // The inputs are chosen to tell the formulas apart. For 999 at 1000 units per inch, integer
    // output gives 0 and stores that as the real as well. With scale 2.9 and 2 units, both are cut
    // to 2 and 5 stays 5, where the untruncated scale would give 7.
    struct Case {
        const char* name;
        int number_format;
        int real_output;
        double units_per_inch;
        double output_scale;
        double x, y;
        std::int32_t int_x, int_y;
        double real_x, real_y;
    };
    // Integers are cut toward zero, not rounded down: -3.25 * 72 / 25.4 is about -9.21 and gives
    // -9. A real_64 source keeps its fraction in the real fields even for an integer client, so
    // 2.75 gives 2 and 2.75.
    const std::vector<Case> cases = {
        // integer_16 with integer output: v * trunc(scale) / trunc(upi), truncated.
        {"i16 int", 0, 0, 1000, 1.0, 999, 1500, 0, 1, 0.0, 1.0},
        {"i16 int negative", 0, 0, 100, 72.0, -150, 7, -108, 5, -108.0, 5.0},
        {"i16 int fractional scale", 0, 0, 2, 2.9, 5, -5, 5, -5, 5.0, -5.0},
        // integer_16 with real output: v * scale / upi.
        {"i16 real", 0, 1, 1000, 72.0, 999, -1500, 71, -108, 999 * 72.0 / 1000,
         -1500 * 72.0 / 1000},
        // real_64: the reals are the source whatever the client takes.
        {"r64 real", 1, 1, 25.4, 72.0, 10.5, -3.25, 29, -9, 10.5 * 72.0 / 25.4,
         -3.25 * 72.0 / 25.4},
        {"r64 int", 1, 0, 1.0, 1.0, 2.75, -2.75, 2, -2, 2.75, -2.75},
        // Any other format reads as integer_16, and its units word gives way to the output
        // scale: file units are output units.
        {"unnamed format int", 2, 0, 1000, 72.0, 10, -20, 10, -20, 10.0, -20.0},
        {"unnamed format real", 7, 1, 3, 36.0, 15, 7, 15, 7, 15.0, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsBuilder file;
        // The box of 10 by 10 units stays far below the 65535 limit at every scale in the table,
        // so the output scale is not reduced and the expected values can use it as given.
        file.signature().picture_header_long(c.number_format, c.units_per_inch, 0, 0, 10, 10);
        file.record(gr_move_to, file.body().point(c.x, c.y)).end();
        RecordingSettings settings;
        settings.output_scale = c.output_scale;
        settings.real_output = c.real_output;
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_move_to}, settings);
        ASSERT_EQ(run.exit_code, 0);
        // at() throws if no record or point arrived, which fails the test instead of reading past
        // the end of a vector.
        const GraphicsPoint p = run.records.at(0).points.at(0);
        EXPECT_EQ(p.int_x, c.int_x);
        EXPECT_EQ(p.int_y, c.int_y);
        EXPECT_DOUBLE_EQ(p.real_x, c.real_x);
        EXPECT_DOUBLE_EQ(p.real_y, c.real_y);
    }
}

// The picture box in either corner order, and the 65535 limit of its extent.
TEST(ReaderMapping, PictureBoxAndExtentLimit) {
    struct Case {
        const char* name;
        bool long_form;
        int number_format; // of a long header
        double x0, y0, x1, y1;
        double expected_scale;
    };
    const double limit = 65535.0;
    // 1000 units at scale 72 make 72000, above the limit. The short form then scales by 65535 /
    // 72000, giving 65.535; the long form divides by 72010, ten more, giving about 65.526. A
    // reversed box has a negative extent, which stays below the limit where the sign is kept; only
    // the long real form takes the absolute value, so only there is a reversed box shrunk.
    const std::vector<Case> cases = {
        {"short, within the limit", false, 0, 0, 0, 500, 300, 72.0},
        {"short, over the limit", false, 0, 0, 0, 1000, 0, 72.0 * (limit / 72000.0)},
        {"short, reversed: negative extent", false, 0, 1000, 0, 0, 0, 72.0},
        {"long real, over the limit", true, 1, 0, 0, 1000, 0, 72.0 * (limit / 72010.0)},
        {"long real, reversed: absolute extent", true, 1, 1000, 0, 0, 0, 72.0 * (limit / 72010.0)},
        {"long real, reversed within", true, 1, 500, 300, 0, 0, 72.0},
        {"long integer, over the limit in y", true, 0, 0, 0, 10, 1000, 72.0 * (limit / 72010.0)},
        {"long integer, reversed: signed extent", true, 0, 0, 1000, 0, 0, 72.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsBuilder file;
        file.signature();
        if (c.long_form) {
            // One unit per inch in both header forms, so a corner in output units is simply the
            // corner times the scale.
            file.picture_header_long(c.number_format, 1.0, c.x0, c.y0, c.x1, c.y1);
        } else {
            file.picture_header_short(1, c.x0, c.y0, c.x1, c.y1);
        }
        file.end();
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_picture_header});
        ASSERT_EQ(run.exit_code, 0);
        const ReaderState& r = run.final_state;
        // The reduced scale replaces the client's output scale in the state, so it also applies to
        // what is mapped after the header.
        EXPECT_DOUBLE_EQ(r.output_scale, c.expected_scale);
        EXPECT_DOUBLE_EQ(r.x_scale, c.expected_scale);
        const double corners[4] = {c.x0, c.y0, c.x1, c.y1};
        for (int i = 0; i < 4; ++i) {
            // The corners keep the order of the file: a reversed box is not normalised. The clip
            // box holds the same four values cut to integers.
            EXPECT_DOUBLE_EQ(r.picture_box[i], corners[i] * c.expected_scale / 1.0) << i;
            EXPECT_EQ(r.clip_box[i], static_cast<std::int32_t>(corners[i] * c.expected_scale)) << i;
        }
        // The client's header callback sees the final box.
        EXPECT_DOUBLE_EQ(run.records.at(0).state.picture_box[2], r.picture_box[2]);
    }
}

// A 12-byte header after a real_64 picture is the short form, with integer_16 points.
TEST(ReaderMapping, ShortHeaderUnderReal64) {
    GraphicsBuilder file;
    file.signature().picture_header_long(real_64, 72, 0, 0, 100, 100);
    file.record(gr_move_to, file.body().point(1.5, 2.5));
    // Switches the builder, not the reader, so that the next point is written as two 16-bit
    // values. The reader has to make the same switch by itself on seeing the 12-byte header.
    file.set_number_format(integer_16);
    file.picture_header_short(72, 0, 0, 200, 100);
    file.record(gr_move_to, file.body().point(7, 8)).end();
    const ReaderRun run = run_recording_reader(file.bytes(), {gr_picture_header, gr_move_to});
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.codes(),
              (std::vector<int>{gr_picture_header, gr_move_to, gr_picture_header, gr_move_to}));
    EXPECT_EQ(run.records[2].length, 12);
    // The state stored with the second header already shows the new format, so it is in force
    // before the header callback runs. A point size of 4 is two 16-bit coordinates.
    EXPECT_EQ(run.records[2].state.number_format, integer_16);
    EXPECT_EQ(run.records[2].state.point_size, 4);
    EXPECT_DOUBLE_EQ(run.records[2].state.picture_box[2], 200.0);
    // The point between the headers was read as real_64 and keeps its fraction; the one after the
    // second header is read as integers.
    EXPECT_DOUBLE_EQ(run.records[1].points.at(0).real_x, 1.5);
    EXPECT_EQ(run.records[3].points.at(0).int_x, 7);
    EXPECT_EQ(run.records[3].points.at(0).int_y, 8);
}

// Nothing is mapped without valid units: the conversion ends with 2 instead of dividing
// by zero or truncating a non-finite value.
TEST(ReaderMalformed, UnitsAndMissingHeaderEndWithCode2) {
    // NaN needs its own case because every ordered comparison with it is false, so a test such as
    // units <= 0 would let it through.
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        GraphicsBuilder f;
        f.signature().picture_header_short(0, 0, 0, 10, 10);
        f.record(gr_move_to, f.body().point(1, 1)).end();
        cases.push_back({"short header, 0 units", f.bytes()});
    }
    for (double units : {0.0, -72.0, nan, inf}) {
        GraphicsBuilder f;
        f.signature().picture_header_long(real_64, units, 0, 0, 10, 10);
        f.record(gr_move_to, f.body().point(1, 1)).end();
        cases.push_back({"long header, bad units", f.bytes()});
    }
    {
        GraphicsBuilder f;
        f.signature().record(gr_move_to, f.body().point(1, 1)).end();
        cases.push_back({"point before any header", f.bytes()});
    }
    {
        GraphicsBuilder f;
        // A pen carries no point, but its two scalars are lengths that go through the same
        // mapping, so they need a header too.
        f.signature().record(gr_pen, f.body().u16(0).colour(0).scalar(1).scalar(1)).end();
        cases.push_back({"scalar before any header", f.bytes()});
    }
    // 1e308 is itself finite, but times 72 it is beyond the range of a double. The check therefore
    // has to look at the mapped value and not only at the one read from the file.
    for (double bad : {nan, inf, 1e308}) {
        GraphicsBuilder f;
        f.signature().picture_header_long(real_64, 0.5, 0, 0, 10, 10);
        f.record(gr_move_to, f.body().point(bad, 1)).end();
        cases.push_back({"coordinate that maps to no finite number", f.bytes()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReaderRun run =
            run_recording_reader(c.bytes, {gr_picture_header, gr_move_to, gr_pen});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.records_of(gr_move_to).empty());
    }
}

// A client without a header callback still gets mapped points.
TEST(ReaderMapping, HeaderIsParsedWithoutItsCallback) {
    // At 36 units per inch and the default scale of 72 each coordinate doubles, so 10, 20 gives
    // 20, 40. Unmapped points would come out as 10, 20 and show that the header had been passed
    // over.
    GraphicsBuilder file;
    file.signature().picture_header_short(36, 0, 0, 100, 100);
    file.record(gr_move_to, file.body().point(10, 20)).end();
    const ReaderRun run = run_recording_reader(file.bytes(), {gr_move_to});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.records.at(0).points.at(0).int_x, 20);
    EXPECT_EQ(run.records.at(0).points.at(0).int_y, 40);
}

TEST(ReaderPoints, CountBelowTheBodyAndPointsNotTaken) {
    GraphicsBuilder file = identity_file();
    // Count 3, four points in the body.
    file.record(gr_polyline, file.body().u16(3).point(1, 2).point(3, 4).point(5, 6).point(7, 8));
    file.record(gr_move_to, file.body().point(9, 10)).end();
    const ReaderRun run = run_recording_reader(file.bytes(), {gr_polyline, gr_move_to});
    ASSERT_EQ(run.codes(), (std::vector<int>{gr_polyline, gr_move_to}));
    ASSERT_EQ(run.records[0].points.size(), 3u);
    EXPECT_EQ(run.records[0].points[2].int_x, 5);
    EXPECT_EQ(run.records[1].points.at(0).int_x, 9);

    // A callback that takes no point: the parser skips them all.
    RecordingSettings no_points;
    // Moving past the body must not depend on the callback consuming it, otherwise the unread
    // points would be taken for the next record.
    no_points.read_points = false;
    const ReaderRun skipped =
        run_recording_reader(file.bytes(), {gr_polyline, gr_move_to}, no_points);
    ASSERT_EQ(skipped.codes(), (std::vector<int>{gr_polyline, gr_move_to}));
    // Four is the body of the move, two 16-bit coordinates, so the state already describes the
    // second record and not the polyline.
    EXPECT_EQ(skipped.records[1].state.record_length, 4);
}

// A count above what the body holds never reads past the record; a point the end of the
// body cuts in half is not handed out.
TEST(ReaderPoints, ShortBodiesNeverReadIntoTheNextRecord) {
    for (int number_format : {integer_16, real_64}) {
        SCOPED_TRACE(number_format);
        GraphicsBuilder file = identity_file(number_format);
        RecordBody body = file.body().u16(500).point(1, 2).point(3, 4);
        // Three bytes are less than one point in either format, so after two whole points the
        // reader is left with a remainder that must be dropped, not completed from the following
        // record.
        body.raw({0x01, 0x02, 0x03});
        file.record(gr_polygon, body);
        file.record(gr_move_to, file.body().point(9, 10)).end();
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_polygon, gr_move_to});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_polygon, gr_move_to}));
        EXPECT_EQ(run.records[0].points.size(), 2u);
        // The coordinate 9 is only right if reading resumed exactly at the end of the polygon's
        // declared length.
        EXPECT_DOUBLE_EQ(run.records[1].points.at(0).real_x, 9.0);
    }
}

// A huge declared length in a small file is bounded by the bytes that exist.
TEST(ReaderPoints, HugeLengthsAreBoundedByTheInput) {
    GraphicsBuilder file = identity_file();
    // 0x7FFFFFFF is the largest length the long form can carry, with 15 high bits and 16 low bits.
    // The real body has only a point and three letters, and no gr_end follows.
    file.record(gr_text, file.body().point(1, 2).text("abc"),
                RecordOptions{false, LengthForm::shortest, 0x7FFFFFFF});
    const ReaderRun text_run = run_recording_reader(file.bytes(), {gr_text});
    EXPECT_EQ(text_run.exit_code, 0);
    EXPECT_TRUE(text_run.records.empty()); // cut short by the end of the input

    GraphicsBuilder list = identity_file();
    // A point list is handed out even though its body is cut short, unlike the text above, and
    // yields the points that are really there: two, not the 65535 of the count.
    list.record(gr_point_list, list.body().u16(65535).point(1, 1).point(2, 2),
                RecordOptions{false, LengthForm::shortest, 0x7FFFFFFF});
    const ReaderRun list_run = run_recording_reader(list.bytes(), {gr_point_list});
    EXPECT_EQ(list_run.exit_code, 0);
    ASSERT_EQ(list_run.records.size(), 1u);
    EXPECT_EQ(list_run.records[0].points.size(), 2u);
}

// A file cut at every byte ends with a code, hands out only whole points, and never
// reads data that is not there.
TEST(ReaderTruncation, CutAtEveryByte) {
    // The file mixes scalars, counted points, strings, packed bitmap rows and raw bytes, so that
    // the cuts fall inside each kind of body. Both number formats are run because the point and
    // scalar sizes differ.
    for (int number_format : {integer_16, real_64}) {
        SCOPED_TRACE(number_format);
        GraphicsBuilder file = identity_file(number_format);
        file.record(gr_pen, file.body().u16(1).colour(0x102030).scalar(2).scalar(3));
        file.record(gr_polyline, file.body().u16(3).point(1, 2).point(3, 4).point(5, 6));
        file.record(gr_font, file.body().scalar(12).text("Helvetica").u8(0));
        file.record(gr_text, file.body().point(7, 8).text("Hello").u8(0));
        // Two rows of four values: the first is a single run, the second has no repeats, so cuts
        // fall in both kinds of packed data.
        file.record(gr_bitmap, file.body()
                                   .u32(4)
                                   .u32(2)
                                   .u16(72)
                                   .u16(72)
                                   .u16(8)
                                   .rle_row({1, 1, 1, 1})
                                   .rle_row({1, 2, 3, 4}));
        file.record(gr_colour_table, file.body().raw({1, 2, 3, 4, 5, 6}));
        file.record(gr_polygon, file.body().u16(2).point(-1, -2).point(-3, -4));
        file.end();
        const Bytes& bytes = file.bytes();
        const ReaderRun full = run_recording_reader(bytes, RecordingClient::all_slots());
        ASSERT_EQ(full.exit_code, 0);
        // Runs from an empty input up to and including the whole file, so the last pass must agree
        // with the full run as well.
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const ReaderRun run = run_recording_reader(bytes, RecordingClient::all_slots(), {},
                                                       static_cast<std::int64_t>(cut));
            // 21 is the length of the signature record. One byte less is refused with 9; from
            // there on, running out of input ends the conversion normally, even in the middle of
            // the picture header.
            const int allowed = cut < 21 ? 9 : 0;
            ASSERT_EQ(run.exit_code, allowed);
            // What was handed out is a prefix of the full run, point for point.
            ASSERT_LE(run.records.size(), full.records.size());
            for (std::size_t i = 0; i < run.records.size(); ++i) {
                const RecordedRecord& got = run.records[i];
                const RecordedRecord& want = full.records[i];
                ASSERT_EQ(got.code, want.code);
                // Fewer points are allowed because a polyline or polygon may be cut within its
                // list. The points that did arrive must equal those of the full run.
                ASSERT_LE(got.points.size(), want.points.size());
                for (std::size_t p = 0; p < got.points.size(); ++p) {
                    EXPECT_DOUBLE_EQ(got.points[p].real_x, want.points[p].real_x);
                    EXPECT_DOUBLE_EQ(got.points[p].real_y, want.points[p].real_y);
                }
                if (got.code == gr_pen) {
                    EXPECT_DOUBLE_EQ(got.pen.width.real_y, want.pen.width.real_y);
                }
                if (got.code == gr_text) {
                    // Text has to match completely: a string that was cut is not handed out at
                    // all, so a recorded one can only be whole.
                    EXPECT_EQ(got.text.bytes, want.text.bytes);
                }
            }
        }
    }
}

// While a rotation is in force, the shapes that cannot be turned point by point go to the
// converters even when the client takes them, and every point a parser reads is turned.
TEST(ReaderRotation, PointsAreTurnedAndShapesGoToTheConverters) {
    // The two moves lie 10 units from the centre on different axes, so a turn in the wrong
    // direction or a swap of x and y would change the results.
    GraphicsBuilder file = identity_file();
    file.record(gr_move_to, file.body().point(110, 100));
    file.record(gr_line_to, file.body().point(100, 110));
    file.record(gr_rectangle, file.body().point(0, 0).point(10, 20));
    file.end();
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    const Bytes& bytes = file.bytes();
    std::size_t next = 0;
    RecordingClient client({gr_move_to, gr_line_to, gr_rectangle});
    // Driven by hand instead of through run_recording_reader, because the callbacks, the output
    // settings and the rotation have to be put in place after opening and before the run.
    open_graphics_reader([&] { return next < bytes.size() ? bytes[next++] : -1; });
    install_record_callbacks(client.callbacks());
    reader_state().output_scale = 72.0;
    reader_state().real_output = 1;
    GraphicsState& g = graphics_state();
    g.rotation_enabled = 1;
    g.rotation_word = 9000;
    // The word counts hundredths of a degree, so 9000 gives minus a quarter turn in radians. About
    // the centre 100, 100 the offset (10, 0) becomes (0, -10), so 110, 100 maps to 100, 90; the
    // offset (0, 10) becomes (10, 0), so 100, 110 maps to 110, 100.
    g.rotation_angle = -9000 * (kPi / 18000);
    g.rotation_centre = GraphicsPoint{100, 100, 100.0, 100.0};
    run_graphics_reader(&client);
    close_graphics_reader();
    const auto& records = client.records();
    // Three records were written and the client has a slot for each, but only the move and the
    // line arrive: the rectangle went to its converter instead of the client's callback.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rotation_active, 1);
    EXPECT_EQ(records[0].points.at(0).int_x, 100);
    EXPECT_EQ(records[0].points.at(0).int_y, 90);
    EXPECT_EQ(records[1].points.at(0).int_x, 110);
    EXPECT_EQ(records[1].points.at(0).int_y, 100);
}
