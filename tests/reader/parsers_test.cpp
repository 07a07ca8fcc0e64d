// The record parsers: what each decodes for its callback, in both number formats, and
// that short, long and damaged records never disturb the record after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "graphics/reader.h"
#include "shell/data_segment.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/identity_file.h"
#include "tests/support/recording_client.h"

using namespace gfxtest;

namespace {

// The record, then a move_to at (9, 10) that must arrive intact.
Bytes file_with(int number_format, int code, const RecordBody& body) {
    // The body must have been built in the same number format as the file, since the reader
    // decodes both by the format the file declares.
    GraphicsBuilder file = identity_file(number_format);
    file.record(code, body);
    file.record(gr_move_to, file.body().point(9, 10));
    file.end();
    return file.bytes();
}

// A reader that lost its place by even one byte would decode another code or other coordinates
// here. The ASSERT macros leave only this helper, so the caller's later checks still run.
void expect_sentinel(const ReaderRun& run) {
    ASSERT_FALSE(run.records.empty());
    const RecordedRecord& last = run.records.back();
    ASSERT_EQ(last.code, gr_move_to);
    ASSERT_EQ(last.points.size(), 1u);
    EXPECT_DOUBLE_EQ(last.points[0].real_x, 9.0);
    EXPECT_DOUBLE_EQ(last.points[0].real_y, 10.0);
}

// The integer x is compared with the real one cast to an integer, so the expected points must be
// whole numbers, and the file must map coordinates one to one, as identity_file does for these
// tests.
void expect_points(const RecordedRecord& r, const std::vector<std::pair<double, double>>& pts) {
    ASSERT_EQ(r.points.size(), pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.points[i].real_x, pts[i].first) << i;
        EXPECT_DOUBLE_EQ(r.points[i].real_y, pts[i].second) << i;
        EXPECT_EQ(r.points[i].int_x, static_cast<std::int32_t>(pts[i].first)) << i;
    }
}

// Only the first length bytes belong to the text; the buffer can hold more, as the "text" case
// below shows with 5 bytes for a length of 4.
std::string text_of(const RecordedRecord& r) {
    return std::string(r.text.bytes.begin(), r.text.bytes.begin() + r.text.length);
}

// One record to write and what the client must then see. build and check are used for both number
// formats, so check may only expect values that both can hold. Cases that leave out the last
// member get a fixed layout.
struct ParserCase {
    const char* name;
    int code;
    std::function<void(RecordBody&)> build;
    std::function<void(const RecordedRecord&)> check;
    // The body has no field that grows with the record, so extra bytes change nothing.
    bool fixed_layout = true;
};

// These are the points that four_points writes; change the two together.
const std::vector<std::pair<double, double>> kFourPoints = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};

// Returns the body so that a case can append to it, as the conic arc does with its fifth point.
RecordBody& four_points(RecordBody& b) {
    return b.point(1, 2).point(3, 4).point(5, 6).point(7, 8);
}

// Builds the table that the first test runs through. Records with a layout of their own are listed
// one by one; codes that share a layout are added by the loops after the list.
std::vector<ParserCase> parser_cases() {
    std::vector<ParserCase> cases = {
        {"colour table", gr_colour_table,
         [](RecordBody& b) {
             // Three bytes make one entry, red first, so these nine bytes give a table_count of 3
             // and a first entry of 0x112233.
             b.raw({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});
         },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.state.table_count, 3);
             EXPECT_EQ(r.state.colour_table[0], 0x112233u);
             EXPECT_EQ(r.state.colour_table[2], 0x778899u);
         },
         false},
        {"pen", gr_pen, [](RecordBody& b) { b.u16(2).colour(0x112233).scalar(5).scalar(7); },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.pen.style, 2);
             EXPECT_EQ(r.pen.colour, 0x112233u);
             // A pair of scalars lands in one x and y pair: the first, 5, in x and the second, 7,
             // in y. Both the integer and the real form are filled in each number format.
             EXPECT_EQ(r.pen.width.int_x, 5);
             EXPECT_DOUBLE_EQ(r.pen.width.real_x, 5.0);
             EXPECT_EQ(r.pen.width.int_y, 7);
             EXPECT_DOUBLE_EQ(r.pen.width.real_y, 7.0);
         }},
        {"brush", gr_brush, [](RecordBody& b) { b.u16(3).colour(0xA0B0C0).u16(9); },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.brush.pattern, 3);
             EXPECT_EQ(r.brush.colour, 0xA0B0C0u);
             EXPECT_EQ(r.brush.optional_word, 9);
         }},
        {"code 5", gr_code_05, [](RecordBody& b) { b.u16(4).scalar(6).scalar(8).colour(0x010203); },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.state.code_05_word, 4);
             EXPECT_DOUBLE_EQ(r.state.code_05_scalars.real_x, 6.0);
             EXPECT_DOUBLE_EQ(r.state.code_05_scalars.real_y, 8.0);
             EXPECT_EQ(r.state.code_05_colour, 0x010203u);
         }},
        {"bitmap", gr_bitmap,
         [](RecordBody& b) {
             // The fields are width, height, the two resolutions and the depth, then the packed
             // rows. The resolutions differ (96 and 97) so that swapped fields would show.
             b.u32(5)
                 .u32(2)
                 .u16(96)
                 .u16(97)
                 .u16(8)
                 .rle_row({1, 1, 1, 1, 2})
                 .rle_row({3, 4, 5, 6, 7});
         },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.bitmap.width, 5u);
             EXPECT_EQ(r.bitmap.height, 2u);
             EXPECT_EQ(r.bitmap.x_resolution, 96);
             EXPECT_EQ(r.bitmap.y_resolution, 97);
             EXPECT_EQ(r.bitmap.bits_per_pixel, 8);
             // Five pixels of 8 bits take 5 bytes, and the rows come back unpacked at that length.
             EXPECT_EQ(r.bitmap.bytes_per_row, 5);
             EXPECT_TRUE(r.bitmap.rows_valid);
             ASSERT_EQ(r.rows.size(), 2u);
             EXPECT_EQ(r.rows[0], (std::vector<std::uint8_t>{1, 1, 1, 1, 2}));
             EXPECT_EQ(r.rows[1], (std::vector<std::uint8_t>{3, 4, 5, 6, 7}));
         }},
        {"bitmap alt 1 bit", gr_bitmap_alt,
         [](RecordBody& b) {
             b.u32(9).u32(1).u16(1).u16(1).u16(1).rle_row({0xF0, 0x80});
         },
         [](const RecordedRecord& r) {
             // Nine pixels of 1 bit need (9 + 7) / 8 = 2 bytes.
             EXPECT_EQ(r.bitmap.bytes_per_row, 2);
             ASSERT_EQ(r.rows.size(), 1u);
             EXPECT_EQ(r.rows[0], (std::vector<std::uint8_t>{0xF0, 0x80}));
         }},
        {"text angle", gr_text_angle, [](RecordBody& b) { b.angle(4500); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.text_angle_word, 4500); }},
        {"font", gr_font, [](RecordBody& b) { b.scalar(12).text("Times").u8(0); },
         [](const RecordedRecord& r) {
             EXPECT_DOUBLE_EQ(r.font.height.real_y, 12.0);
             EXPECT_EQ(r.font.height.int_y, 12);
             EXPECT_EQ(r.font.face, "Times");
             EXPECT_EQ(r.text.style, 0);
         },
         false},
        {"text", gr_text, [](RecordBody& b) { b.point(7, 8).text("abc").u8(0); },
         [](const RecordedRecord& r) {
             EXPECT_DOUBLE_EQ(r.text.position.real_x, 7.0);
             EXPECT_EQ(r.text.position.int_y, 8);
             // The length counts the closing zero of the record, so "abc" gives 4. The buffer
             // holds one more zero after it, which the length leaves out.
             EXPECT_EQ(r.text.length, 4);
             EXPECT_EQ(r.text.bytes, (std::vector<unsigned char>{'a', 'b', 'c', 0, 0}));
         },
         false},
        {"code 25", gr_code_25, [](RecordBody& b) { b.colour(0x0A0B0C); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.code_25_colour, 0x0A0B0Cu); }},
        {"colour table 16", gr_colour_table_16,
         [](RecordBody& b) { b.u16(1).u16(2).u16(3).u16(0xFFFF).u16(5).u16(6); },
         [](const RecordedRecord& r) {
             // Three words make one entry, so six words give 2. The 0xFFFF shows that a component
             // keeps its full 16 bits.
             EXPECT_EQ(r.state.table_count, 2);
             EXPECT_EQ(r.state.colour_table_16[0].green, 2);
             EXPECT_EQ(r.state.colour_table_16[1].red, 0xFFFF);
             EXPECT_EQ(r.state.colour_table_16[1].blue, 6);
         },
         false},
        {"grey table", gr_grey_table, [](RecordBody& b) { b.u16(3).u16(10).u16(20); },
         [](const RecordedRecord& r) {
             // The first word is the exponent and the words after it are the entries, here 10 and
             // 20.
             EXPECT_EQ(r.state.grey_exponent, 3);
             EXPECT_EQ(r.state.table_count, 2);
             EXPECT_EQ(r.state.grey_table[1], 20);
         },
         false},
        // A signature met inside a file is skipped by its length.
        {"signature inside", gr_signature, [](RecordBody& b) { b.text("TWG Graphics File").u8(0); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.length, 18); }, false},
        {"text block", gr_text_block,
         [](RecordBody& b) {
             // A counted string is a 16-bit length followed by its bytes. One wrong length would
             // shift the fields behind it, so the checks below cover values on both sides of each
             // string.
             b.u16(1).u16(1).counted("x").u16(2).counted("Arial").colour(0x102030).u8(2).u8(1);
             b.counted("Line1\nLine2").u16(120).scalar(12).scalar(14);
             b.scalar(1).scalar(2).scalar(3).point(10, 20).point(110, 70);
             b.scalar(4).scalar(5).scalar(6).scalar(7);
         },
         [](const RecordedRecord& r) {
             // The record is optional, so its presence is asserted before it is dereferenced; on
             // failure only this lambda returns.
             ASSERT_TRUE(r.text_block.has_value());
             const TextBlock& t = *r.text_block;
             EXPECT_EQ(t.word, 1);
             EXPECT_EQ(t.flags, 1);
             EXPECT_EQ(t.first_string, "x");
             EXPECT_EQ(t.attributes, 2);
             EXPECT_EQ(t.face, "Arial");
             EXPECT_EQ(t.red, 0x10);
             EXPECT_EQ(t.green, 0x20);
             EXPECT_EQ(t.blue, 0x30);
             EXPECT_EQ(t.horizontal_align, 2);
             EXPECT_EQ(t.vertical_align, 1);
             EXPECT_EQ(t.text, "Line1\nLine2");
             EXPECT_EQ(t.spacing_percent, 120);
             EXPECT_DOUBLE_EQ(t.font_size.real_y, 12.0);
             EXPECT_DOUBLE_EQ(t.line_spacing.real_y, 14.0);
             // Fields named unused are decoded all the same, because the corners and margins stand
             // behind them in the body.
             EXPECT_DOUBLE_EQ(t.unused_scalars[2].real_x, 3.0);
             EXPECT_DOUBLE_EQ(t.first_corner.real_x, 10.0);
             EXPECT_DOUBLE_EQ(t.first_corner.real_y, 20.0);
             EXPECT_EQ(t.second_corner.int_x, 110);
             EXPECT_EQ(t.second_corner.int_y, 70);
             // The four last scalars alternate between x and y: the margins 4 and 6 are x values,
             // while 5 and 7 between and after them are y values.
             EXPECT_DOUBLE_EQ(t.left_margin.real_x, 4.0);
             EXPECT_DOUBLE_EQ(t.unused_y1.real_y, 5.0);
             EXPECT_DOUBLE_EQ(t.right_margin.real_x, 6.0);
             EXPECT_DOUBLE_EQ(t.unused_y2.real_y, 7.0);
             EXPECT_TRUE(r.points.empty()); // both corners were the parser's
         }},
        {"code 39", gr_code_39,
         [](RecordBody& b) { b.u16(1).s16(-2).s16(3).s16(-4).s16(5).point(6, 7); },
         [](const RecordedRecord& r) {
             // The four words after the first are signed: -2 and -4 must not arrive as 65534 and
             // 65532.
             EXPECT_EQ(r.state.code_39_word, 1);
             EXPECT_EQ(r.state.code_39_values[0], -2);
             EXPECT_EQ(r.state.code_39_values[3], 5);
             EXPECT_DOUBLE_EQ(r.state.code_39_point.real_x, 6.0);
             EXPECT_EQ(r.state.code_39_point.int_y, 7);
         }},
        {"code 40", gr_code_40, [](RecordBody& b) { b.u16(40000); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.code_40_word, 40000); }},
        {"code 41", gr_code_41, [](RecordBody& b) { b.u16(41); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.code_41_word, 41); }},
        {"background colour", gr_background_colour, [](RecordBody& b) { b.colour(0xFFEE00); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.background_colour, 0xFFEE00u); }},
        {"code 48", gr_code_48,
         [](RecordBody& b) {
             b.counted("a").u16(1).u8(2).u16(3).counted("bc");
             b.scalar(4).scalar(5).scalar(6).scalar(7).u8(8).u8(9);
             // In this case the kind word 8 is followed by three words and one byte, which land in
             // kind_words and kind_bytes.
             b.u16(8).u16(10).u16(11).u16(12).u8(13);
         },
         [](const RecordedRecord& r) {
             ASSERT_TRUE(r.code_48.has_value());
             const Code48Record& c = *r.code_48;
             EXPECT_EQ(c.first_string, "a");
             EXPECT_EQ(c.word1, 1);
             EXPECT_EQ(c.byte1, 2);
             EXPECT_EQ(c.word2, 3);
             EXPECT_EQ(c.second_string, "bc");
             EXPECT_DOUBLE_EQ(c.scalars[3].real_x, 7.0);
             EXPECT_EQ(c.bytes[1], 9);
             EXPECT_EQ(c.kind, 8);
             EXPECT_EQ(c.kind_words[0], 10);
             EXPECT_EQ(c.kind_words[2], 12);
             EXPECT_EQ(c.kind_bytes[0], 13);
         }},
        {"code 49", gr_code_49,
         [](RecordBody& b) { b.u16(1).u16(2).u16(3).u16(4).u16(5).point(6, 7); },
         [](const RecordedRecord& r) {
             // The five words are kept in the reader's state, while the point is left for the
             // client to read and so appears among the record's points.
             EXPECT_EQ(r.state.code_49_words[4], 5);
             expect_points(r, {{6, 7}});
         }},
        {"code 50", gr_code_50,
         [](RecordBody& b) { b.u16(1).u16(2).u16(3).point(4, 5).point(6, 7); },
         [](const RecordedRecord& r) {
             // As with code 49, the words go to the state and the points behind them to the
             // client.
             EXPECT_EQ(r.state.code_50_words[2], 3);
             expect_points(r, {{4, 5}, {6, 7}});
         }},
        {"picture end", gr_picture_end, [](RecordBody& b) { b.u16(5); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.state.picture_end_word, 5); }},
        {"text style", gr_text_style, [](RecordBody& b) { b.u16(3); },
         [](const RecordedRecord& r) { EXPECT_EQ(r.text.style, 3); }},
        // The client takes gr_rotation: it reads the centre; the reader sets no rotation.
        {"rotation", gr_rotation, [](RecordBody& b) { b.angle(9000).point(100, 100); },
         [](const RecordedRecord& r) {
             EXPECT_EQ(r.state.rotation_angle_word, 9000);
             expect_points(r, {{100, 100}});
         }},
    };
    // The cases made by a loop share one name; the code in the test's trace tells them apart.
    for (int code : {gr_move_to, gr_line_to, gr_single_point}) {
        cases.push_back({"one point", code, [](RecordBody& b) { b.point(3, 4); },
                         [](const RecordedRecord& r) {
                             expect_points(r, {{3, 4}});
                         }});
    }
    // A count word comes first. It limits the points read, so bytes added to the record make no
    // further point and the layout counts as fixed. The -3 checks the sign of a coordinate in both
    // formats.
    for (int code : {gr_point_list, gr_polyline, gr_polygon, gr_bezier_chain}) {
        cases.push_back({"counted points", code,
                         [](RecordBody& b) { b.u16(2).point(1, 2).point(-3, 4); },
                         [](const RecordedRecord& r) {
                             EXPECT_EQ(r.state.points_in_record, 2);
                             expect_points(r, {{1, 2}, {-3, 4}});
                         }});
    }
    // These records have no count word; their code alone sets the number of points.
    for (int code : {gr_rectangle, gr_ellipse}) {
        cases.push_back({"two points", code, [](RecordBody& b) { b.point(1, 2).point(3, 4); },
                         [](const RecordedRecord& r) {
                             expect_points(r, {{1, 2}, {3, 4}});
                         }});
    }
    cases.push_back({"rounded rectangle", gr_rounded_rectangle,
                     [](RecordBody& b) { b.point(1, 2).point(3, 4).point(5, 6); },
                     [](const RecordedRecord& r) {
                         expect_points(r, {{1, 2}, {3, 4}, {5, 6}});
                     }});
    for (int code :
         {gr_elliptic_arc, gr_elliptic_pie, gr_elliptic_arc_alt, gr_bezier, gr_image_frame}) {
        cases.push_back({"four points", code, [](RecordBody& b) { four_points(b); },
                         [](const RecordedRecord& r) { expect_points(r, kFourPoints); }});
    }
    // The fifth point (9, 9) differs from the sentinel's (9, 10), so a point taken from the wrong
    // record would show.
    cases.push_back({"conic arc", gr_conic_arc, [](RecordBody& b) { four_points(b).point(9, 9); },
                     [](const RecordedRecord& r) {
                         expect_points(r, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}});
                     }});
    // With an empty body there is no byte to take away, so the test leaves out the short run for
    // these codes.
    for (int code : {gr_begin_composite, gr_end_composite, gr_begin_closed_path, gr_end_closed_path,
                     gr_start_compound_polygon, gr_end_compound_polygon}) {
        cases.push_back({"empty", code, [](RecordBody&) {},
                         [](const RecordedRecord& r) { EXPECT_TRUE(r.points.empty()); }});
    }
    // Only the length is checked: "note" and its zero make 5 bytes. Three bytes more would make it
    // 8, hence no fixed layout.
    cases.push_back({"code 37", gr_code_37, [](RecordBody& b) { b.text("note").u8(0); },
                     [](const RecordedRecord& r) { EXPECT_EQ(r.length, 5); }, false});
    return cases;
}

} // namespace

// Each case is read in both number formats, first as built, then three bytes too long, then one
// byte short. Fields are checked where their values are certain; the sentinel is checked in all
// the runs, as proof that the reader found the next record.
TEST(RecordParsers, EveryCodeDecodesItsFieldsInBothFormats) {
    for (const ParserCase& c : parser_cases()) {
        for (int number_format : {integer_16, real_64}) {
            SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code) + " format " +
                         std::to_string(number_format));
            RecordBody body(number_format);
            c.build(body);
            const ReaderRun run = run_recording_reader(file_with(number_format, c.code, body),
                                                       RecordingClient::all_slots());
            ASSERT_EQ(run.exit_code, 0);
            // The picture header is recorded first, so the record under test is at index 1. This
            // assertion also guards the indexing below.
            ASSERT_EQ(run.codes(), (std::vector<int>{gr_picture_header, c.code, gr_move_to}));
            // The recorded length is that of the body alone, without the code and length in front
            // of it.
            EXPECT_EQ(run.records[1].length, static_cast<std::int64_t>(body.size()));
            c.check(run.records[1]);
            expect_sentinel(run);

            // Extra bytes are skipped; the fields stay what they were.
            RecordBody longer = body;
            // These bytes count towards the record's declared length, so a reader that stopped at
            // its last known field would take them for the next record.
            longer.raw({0xEE, 0xEE, 0xEE});
            const ReaderRun long_run = run_recording_reader(
                file_with(number_format, c.code, longer), RecordingClient::all_slots());
            ASSERT_EQ(long_run.exit_code, 0);
            ASSERT_EQ(long_run.codes(), run.codes());
            // A growing record would decode the extra bytes as data: the colour table's 9 bytes
            // become 12 and so four entries, where the check expects three.
            if (c.fixed_layout) {
                c.check(long_run.records[1]);
            }
            expect_sentinel(long_run);

            // One byte short: the missing field is not taken from the next record.
            if (body.size() > 0) {
                RecordBody shorter(number_format);
                // The declared length shrinks with the body, so the record is well formed but its
                // last field is cut. What that field then holds is not checked.
                shorter.raw(Bytes(body.bytes().begin(), body.bytes().end() - 1));
                const ReaderRun short_run = run_recording_reader(
                    file_with(number_format, c.code, shorter), RecordingClient::all_slots());
                ASSERT_EQ(short_run.exit_code, 0);
                ASSERT_EQ(short_run.codes(), run.codes());
                expect_sentinel(short_run);
            }
        }
    }
}

// Records the client's slots do not take, and the two records the reader handles itself.
TEST(RecordParsers, RecordsWithoutClientOrWithReaderHandling) {
    for (int number_format : {integer_16, real_64}) {
        SCOPED_TRACE(number_format);
        // gr_code_page: the filled slot switches the handling on and is never called.
        const ReaderRun page = run_recording_reader(
            file_with(number_format, gr_code_page, RecordBody(number_format).u16(850)),
            RecordingClient::all_slots());
        // The slot for gr_code_page is filled, yet its code is missing from the recorded ones; the
        // effect shows only in the final state.
        EXPECT_EQ(page.codes(), (std::vector<int>{gr_picture_header, gr_move_to}));
        EXPECT_EQ(page.final_state.file_code_page, 850);
        // Without the slot the record is skipped and the page stays 437.
        const ReaderRun no_page = run_recording_reader(
            file_with(number_format, gr_code_page, RecordBody(number_format).u16(850)),
            {gr_move_to});
        EXPECT_EQ(no_page.final_state.file_code_page, 437);
        expect_sentinel(no_page);

        // Without its slot an embedded picture is skipped whole, nested file included.
        std::vector<int> without_embedded = RecordingClient::all_slots();
        // Just this one slot is emptied. The others stay filled so that a nested record reaching
        // the client would be recorded.
        std::erase(without_embedded, gr_embedded_picture);
        GraphicsBuilder nested;
        nested.signature().picture_header_short(72, 0, 0, 10, 10);
        // If the reader went into the nested file, this move_to would appear as an extra code in
        // front of the sentinel.
        nested.record(gr_move_to, nested.body().point(1, 1)).end_embedded();
        RecordBody embedded(number_format);
        // The body is a word and two points, then a complete file with its own signature and end.
        embedded.u16(0).point(0, 0).point(50, 50).raw(nested.bytes());
        const ReaderRun embed = run_recording_reader(
            file_with(number_format, gr_embedded_picture, embedded), without_embedded);
        EXPECT_EQ(embed.exit_code, 0);
        EXPECT_EQ(embed.codes(), (std::vector<int>{gr_picture_header, gr_move_to}));
        expect_sentinel(embed);

        // Undefined codes and codes above 60 are skipped by their length.
        for (int code : {0, 6, 21, 53, 57, 61, 0x1234}) {
            SCOPED_TRACE(code);
            const ReaderRun skipped = run_recording_reader(
                file_with(number_format, code, RecordBody(number_format).u16(1).u16(2)),
                RecordingClient::all_slots());
            // All slots are filled here, so it is the reader that drops these codes, not a gap in
            // the client.
            EXPECT_EQ(skipped.codes(), (std::vector<int>{gr_picture_header, gr_move_to}));
            expect_sentinel(skipped);
        }
    }
}

// Each block builds its own file, mostly in the 16-bit format, for limits that the general table
// does not reach. Where only chosen slots are filled, no header is recorded and the first record
// is at index 0; with all slots it is at index 1.
TEST(RecordParsers, OptionalAndBoundedFields) {
    // A 5-byte brush has the optional word 0, even after one that had it.
    {
        GraphicsBuilder file = identity_file(integer_16);
        // Pattern (2 bytes) and colour (3) make the short form of 5; the optional word makes 7.
        // The long form comes first so that a value left over from it would show in the second
        // record.
        file.record(gr_brush, file.body().u16(1).colour(2).u16(7));
        file.record(gr_brush, file.body().u16(1).colour(2));
        file.end();
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_brush});
        ASSERT_EQ(run.records.size(), 2u);
        EXPECT_EQ(run.records[0].brush.optional_word, 7);
        EXPECT_EQ(run.records[1].brush.optional_word, 0);
    }
    // A face of 60 bytes keeps the first 50; the rest is skipped.
    {
        const std::string face(60, 'F');
        const ReaderRun run =
            run_recording_reader(file_with(integer_16, gr_font, RecordBody().scalar(10).text(face)),
                                 RecordingClient::all_slots());
        // The sentinel check after this shows that the ten bytes beyond the limit were still
        // passed over.
        EXPECT_EQ(run.records.at(1).font.face, std::string(50, 'F'));
        expect_sentinel(run);
    }
    // More than 256 table entries: nothing is read, the old entries stay, and clients see
    // no usable entry; 256 entries with excess bytes are read.
    {
        GraphicsBuilder file = identity_file(integer_16);
        // Gives the table a known first entry, 0x010203, which the oversized record after it must
        // leave alone.
        file.record(gr_colour_table, file.body().raw({1, 2, 3}));
        // 771 bytes are 257 entries of 3, one more than the table holds.
        file.record(gr_colour_table, file.body().raw(Bytes(771, 0x44)));
        // 770 / 3 is 256 with 2 bytes left over, so this table just fits and the rest is ignored.
        file.record(gr_colour_table, file.body().raw(Bytes(770, 0x55)));
        // The exponent alone leaves no entries, so the count is 0. The empty record after it lacks
        // even the exponent and gives -1, in line with (0 - 2) / 2.
        file.record(gr_grey_table, file.body().u16(4));
        file.record(gr_grey_table, file.body());
        file.end();
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_colour_table, gr_grey_table});
        ASSERT_EQ(run.records.size(), 5u);
        // The state keeps the declared count even when nothing was read, so clients must go by
        // usable_table_count and not by table_count.
        EXPECT_EQ(run.records[1].state.table_count, 257);
        EXPECT_EQ(run.records[1].state.colour_table[0], 0x010203u);
        EXPECT_EQ(run.records[2].state.table_count, 256);
        EXPECT_EQ(run.records[2].state.colour_table[255], 0x555555u);
        EXPECT_EQ(run.records[3].state.grey_exponent, 4);
        EXPECT_EQ(run.records[3].state.table_count, 0);
        EXPECT_EQ(run.records[4].state.table_count, -1);
        // usable_table_count works on the current reader state, so a segment is set up for it
        // outside a reader run. The scope is declared after the segment and so ends before it.
        auto segment = std::make_unique<DataSegment>();
        DsScope scope(*segment);
        for (const auto& [declared, usable] :
             std::vector<std::pair<int, int>>{{257, 0}, {256, 256}, {3, 3}, {-1, 0}}) {
            // Counts outside the table, such as 257 and -1, must give 0; 256 is the largest that
            // is usable.
            reader_state().table_count = declared;
            EXPECT_EQ(usable_table_count(), usable) << declared;
        }
    }
    // A bitmap whose row size overflows 32 bits, or whose depth is not drawable, is marked
    // so that no client decodes its rows.
    {
        struct Case {
            std::uint32_t width;
            unsigned bits;
            // Needs 64 bits: a width of 0xFFFFFFFF at 24 bits gives 12884901885 bytes a row.
            std::int64_t row_bytes;
            bool valid;
        };
        // The row size is (width * bits + 7) / 8. For 100 pixels of 3 bits that is 307 / 8 = 38,
        // refused for its depth; a width of 0 gives 0 and no valid rows; 3 pixels of 4 bits give
        // 19 / 8 = 2, which is accepted.
        for (const Case& c :
             std::vector<Case>{{0xFFFFFFFFu, 24, (0xFFFFFFFFll * 24 + 7) / 8, false},
                               {100, 3, 38, false},
                               {0, 8, 0, false},
                               {3, 4, 2, true}}) {
            SCOPED_TRACE(c.width);
            const ReaderRun run = run_recording_reader(
                file_with(
                    integer_16, gr_bitmap,
                    RecordBody().u32(c.width).u32(1).u16(1).u16(1).u16(c.bits).raw({0x81, 0})),
                RecordingClient::all_slots());
            // An undrawable bitmap is no error for the file: reading goes on, and only rows_valid
            // tells the client to leave the rows alone.
            ASSERT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.records.at(1).bitmap.bytes_per_row, c.row_bytes);
            EXPECT_EQ(run.records.at(1).bitmap.rows_valid, c.valid);
            expect_sentinel(run);
        }
    }
    // A text whose position does not fit in its body has no text.
    {
        const ReaderRun run =
            run_recording_reader(file_with(integer_16, gr_text, RecordBody().raw({'a', 'b', 0})),
                                 RecordingClient::all_slots());
        ASSERT_EQ(run.exit_code, 0);
        // The three bytes are too few for a position, so they must not be taken for text either:
        // both the length and the position stay 0.
        EXPECT_EQ(run.records.at(1).text.length, 0);
        EXPECT_EQ(run.records.at(1).text.position.int_x, 0);
        expect_sentinel(run);
    }
    // A counted string longer than the body stays inside the record.
    {
        RecordBody block;
        // Word and flags, then a count of 60000 with only three bytes behind it. The string must
        // end with the body and give "abc", not run on into the sentinel.
        block.u16(0).u16(0).u16(60000).text("abc");
        const ReaderRun run = run_recording_reader(file_with(integer_16, gr_text_block, block),
                                                   RecordingClient::all_slots());
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.records.at(1).text_block->first_string, "abc");
        expect_sentinel(run);
    }
}

// gr_text bytes from 0x80 up are translated from the file's code page to the target page.
TEST(RecordParsers, TextIsTranslatedBetweenCodePages) {
    struct Case {
        const char* name;
        int file_page; // 0: no gr_code_page record (437)
        int target_page;
        std::vector<std::uint8_t> text;
        std::vector<std::uint8_t> expected;
    };
    // The cent sign is 0x9B in page 437 and 0xBD in 850, while 0x80 is the same letter in both.
    // The line-drawing 0xB3 of page 850 has no place in the target 8591 and becomes the bar 0x7C.
    // Bytes below 0x80 stay as they are.
    const std::vector<Case> cases = {
        {"same page", 0, 437, {0x9B, 0x41}, {0x9B, 0x41}},
        {"437 to 850", 0, 850, {0x9B, 0x41, 0x80}, {0xBD, 0x41, 0x80}},
        {"850 to 437 keeps ASCII", 850, 437, {0x41, 0x7E, 0x85}, {0x41, 0x7E, 0x85}},
        {"850 to 8591", 850, 8591, {0x85, 0xB3}, {0xE0, 0x7C}},
        {"unknown page keeps its bytes", 1234, 437, {0x9B, 0xE9}, {0x9B, 0xE9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsBuilder file = identity_file(integer_16);
        // The page record has to come before the text, because the reader translates each text
        // with the page known at that point.
        if (c.file_page != 0) {
            file.record(gr_code_page, file.body().u16(static_cast<unsigned>(c.file_page)));
        }
        // A text record begins with its position, so the bytes under test follow a point.
        RecordBody text = file.body().point(1, 1);
        text.raw(Bytes(c.text.begin(), c.text.end())).u8(0);
        file.record(gr_text, text).end();
        RecordingSettings settings;
        settings.target_code_page = c.target_page;
        // The gr_code_page slot must be filled, or the reader would skip that record and stay at
        // 437. It is not called for it, so the text is the only record.
        const ReaderRun run = run_recording_reader(file.bytes(), {gr_text, gr_code_page}, settings);
        ASSERT_EQ(run.records.size(), 1u);
        std::vector<std::uint8_t> expected = c.expected;
        // The closing zero is counted in the text's length, so text_of returns it too.
        expected.push_back(0);
        EXPECT_EQ(text_of(run.records[0]), std::string(expected.begin(), expected.end()));
    }
}
