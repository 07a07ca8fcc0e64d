// The graphics file writer into a memory sink: record framing, buffering, the box patch,
// non-finite values and write failures; and the temporary file on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model3d/model3d.h"
#include "runtime/gfx_files.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"
#include "tests/support/pdf_tools.h"

namespace {

using namespace m3dtest;
using Bytes = std::vector<std::uint8_t>;

// The value is copied into an integer and shifted out from the low end, so the expected bytes are
// little-endian whatever the byte order of the host: 1.0 is 0x3FF0000000000000 and gives six zero
// bytes, then 0xF0 and 0x3F.
Bytes real_bytes(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(GfxWriter, RecordHeadersForEveryLengthForm) {
    struct Case {
        std::uint32_t length;
        Bytes expected;
    };
    // A length up to 254 takes one byte. From 255 to 32767 an 0xFF comes first, then a 16-bit
    // word, low byte first. From 32768 two words follow the 0xFF: the high half with 0x8000 set,
    // which tells it from the shorter form, then the low half. 70000 is 0x11170, so the words are
    // 0x8001 and 0x1170, written 01 80 70 11.
    const std::vector<Case> cases = {
        {0, {0x18, 0x80, 0x00}},
        {254, {0x18, 0x80, 0xFE}},
        {255, {0x18, 0x80, 0xFF, 0xFF, 0x00}},
        {32767, {0x18, 0x80, 0xFF, 0xFF, 0x7F}},
        {32768, {0x18, 0x80, 0xFF, 0x00, 0x80, 0x00, 0x80}},
        {70000, {0x18, 0x80, 0xFF, 0x01, 0x80, 0x70, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const ModelRun run = run_in_converter({}, [&] {
            // The code 0x8018 goes out low byte first, as 18 80. finish_3d_output is not called
            // here, so the few waiting bytes need the flush to reach the sink.
            write_gfx_record_header(0x8018, c.length);
            flush_gfx_output();
        });
        EXPECT_EQ(run.bytes, c.expected);
    }
}

// Whole records: their bytes as the format gives them, and bodies of the declared length.
TEST(GfxWriter, RecordsAsTheFormatLaysThemOut) {
    const ModelRun run = run_in_converter({}, [] {
        write_gfx_signature();
        write_pen(1, 0x000001, 1.0, 1.0);
        begin_polyline_record(16);
        for (int i = 0; i < 16; ++i) {
            add_poly_point(i, -i);
        }
        end_poly_record();
        write_text(1, 2, std::string(300, 'a').c_str());
        write_brush(9, 0x123456);
        write_font(0.5, "Courier");
        write_text_angle(33000);
        write_begin_composite();
        write_end_composite();
        finish_3d_output();
    });
    ASSERT_EQ(run.code, 0);
    const Bytes& b = run.bytes;
    const Bytes signature = {0x1F, 0x80, 0x12, 'T', 'W', 'G', ' ', 'G', 'r', 'a', 'p',
                             'h',  'i',  'c',  's', ' ', 'F', 'i', 'l', 'e', 0};
    // 68 is where the pen record starts: 21 bytes of signature record, then the picture header
    // with 3 bytes of its own and a body of 0x2C, 44 bytes. The size is asserted before any slice
    // is cut, as iterators past the end would be undefined.
    ASSERT_GE(b.size(), 68u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 21), signature);
    // The default picture header: word 999, reals, 1 unit per inch.
    EXPECT_EQ(Bytes(b.begin() + 21, b.begin() + 36),
              concat({{0x01, 0x80, 0x2C, 0xE7, 0x03, 0x01, 0x00}, real_bytes(1.0)}));
    const auto records = decode_records(b);
    EXPECT_EQ(record_codes(records),
              (std::vector<int>{31, 1, 3, 15, 24, 4, 23, 22, 26, 27, 0xFFFF}));
    for (const DecodedRecord& r : records) {
        EXPECT_TRUE(r.flagged || r.code == 0xFFFF) << r.code;
    }
    EXPECT_EQ(Bytes(b.begin() + 68, b.begin() + 76),
              concat({{0x03, 0x80, 0x15, 0x01, 0x00, 0x01, 0x00, 0x00}}));
    EXPECT_EQ(records[3].length_bytes, (Bytes{0xFF, 0x02, 0x01})); // 258
    EXPECT_EQ(records[3].u16(0), 16u);
    // After the 2-byte count a point takes 16 bytes, x before y, so this is the y of the last
    // point, (15, -15).
    EXPECT_EQ(records[3].real(2 + 16 * 15 + 8), -15.0);
    // 16 bytes come before the text, and its closing zero counts too: 16 + 301 = 317.
    EXPECT_EQ(records[4].length_bytes, (Bytes{0xFF, 0x3D, 0x01})); // 317
    EXPECT_EQ(records[4].text(16), std::string(300, 'a'));
    EXPECT_EQ(records[5].body, (Bytes{0x09, 0x00, 0x56, 0x34, 0x12, 0x00, 0x00}));
    EXPECT_EQ(records[6].text(8), "Courier");
    EXPECT_EQ(records[7].u16(0), 33000u);
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{0xFF, 0xFF, 0x00}));
}

TEST(GfxWriter, PolyRecordsKeepTheirDeclaredLength) {
    int extra = 0;
    const ModelRun run = run_in_converter({}, [&] {
        write_gfx_signature();
        write_move_to(1, 1);
        begin_polygon_record(3);
        add_poly_point(2, 3);
        add_poly_point(4, 5);
        add_poly_point(6, 7);
        extra = add_poly_point(100, 100); // beyond the count: dropped
        begin_polyline_record(4);
        add_poly_point(-1, -2);
        end_poly_record(); // three owed points become zeros, not part of the box
        finish_3d_output();
    });
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(extra, -1);
    const auto records = decode_records(run.bytes);
    ASSERT_EQ(record_codes(records), (std::vector<int>{31, 1, 8, 16, 15, 0xFFFF}));
    // A body is 2 bytes of count plus 16 for each declared point, 50 for three and 66 for four,
    // however many points were given. A reader finds the next record by this length, so it has to
    // hold.
    EXPECT_EQ(records[3].body.size(), 50u);
    EXPECT_EQ(records[4].body.size(), 66u);
    EXPECT_EQ(records[4].reals(2), (std::vector<double>{-1, -2, 0, 0, 0, 0, 0, 0}));
    const Box box = patched_box(run.bytes);
    // The lower corner comes from the polyline's one given point and the upper from (6, 7); the
    // dropped (100, 100) has not widened the box.
    EXPECT_EQ(box.x0, -1.0);
    EXPECT_EQ(box.y0, -2.0);
    EXPECT_EQ(box.x1, 6.0);
    EXPECT_EQ(box.y1, 7.0);
}

// Exactly 2048 waiting bytes are written only when one more arrives (or at the end).
TEST(GfxWriter, FlushesAtTheBufferBoundary) {
    std::vector<std::size_t> sizes;
    const ModelRun run = run_in_converter({}, [&] {
        // Fills the buffer to exactly its size. The file is still empty afterwards, so the check
        // for a full buffer comes before a byte is stored, not after.
        for (int i = 0; i < GFX_BUFFER_SIZE; ++i) {
            put_gfx_byte(i & 0xFF);
        }
        sizes.push_back(temporary_file_bytes().size());
        put_gfx_byte(0xAA);
        sizes.push_back(temporary_file_bytes().size());
        flush_gfx_output();
        sizes.push_back(temporary_file_bytes().size());
    });
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 2048, 2049}));
    ASSERT_EQ(run.bytes.size(), 2049u);
    EXPECT_EQ(run.bytes[2047], 0xFF);
    EXPECT_EQ(run.bytes[2048], 0xAA);
}

TEST(GfxWriter, BoxPatch) {
    struct Case {
        const char* what;
        std::string body;
        Box box;
        std::vector<int> codes;
    };
    const std::string settings = global_settings(1, 10, 0, 1, 1, 0.01);
    const std::string l = line(0, 0, 0, 2, 1, 0);
    // The box starts inverted, its lower corner above its upper, so that a first point inside the
    // seed range sets both: from 10 and -10, the line from (0, 0) to (2, 1) gives 0, 0, 2, 1. The
    // seed is 10 with these settings and 12 without any. Settings that come later add a pen
    // record, 3, but neither a second header nor a new seed.
    const std::vector<Case> cases = {
        {"nothing drawn: the inverted seed", settings, {10, 10, -10, -10}, {31, 1, 3, 0xFFFF}},
        {"one line", settings + l, {0, 0, 2, 1}, {31, 1, 3, 3, 8, 9, 0xFFFF}},
        {"no settings: a default header first", l, {0, 0, 2, 1}, {31, 1, 3, 8, 9, 0xFFFF}},
        {"no settings and nothing drawn", "", {12, 12, -12, -12}, {31, 1, 0xFFFF}},
        {"two settings: one header",
         settings + l + global_settings(1, 50, 0, 1, 1, 0.01),
         {0, 0, 2, 1},
         {31, 1, 3, 3, 8, 9, 3, 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(model_file(c.body));
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(record_codes(decode_records(run.bytes)), c.codes);
        const Box box = patched_box(run.bytes);
        EXPECT_DOUBLE_EQ(box.x0, c.box.x0);
        EXPECT_DOUBLE_EQ(box.y0, c.box.y0);
        EXPECT_DOUBLE_EQ(box.x1, c.box.x1);
        EXPECT_DOUBLE_EQ(box.y1, c.box.y1);
    }
}

// A full circle widens the box by all of its extent, drawn as an entity or written as one
// conic arc record whose end points coincide.
TEST(GfxWriter, FullCirclesWidenTheBoxByTheirExtent) {
    // Centre (3, 4) with both ends at (4, 4) gives radius 1, so the box is 2 to 4 by 3 to 5. The
    // ends alone would make it a single point.
    const ModelRun drawn = convert_model(model_file(entity(100, Header{}, {0, 3, 4, 4, 4, 4, 4})));
    ASSERT_EQ(drawn.code, 0);
    const ModelRun written = run_in_converter({}, [] {
        write_gfx_signature();
        // The numbers are the coefficients of x², xy, y², x, y and 1: x² + y² - 6x - 8y + 21 = 0
        // is (x - 3)² + (y - 4)² = 4. The end point (5, 4) lies on it, 2 to the right of the
        // centre.
        const double circle[6] = {1, 0, 1, -6, -8, 21}; // centre (3, 4), radius 2
        const double end[2] = {5, 4};
        write_conic_arc(circle, end, end);
        // x² + 4y² = 4 spans -2 to 2 by -1 to 1. Joined with the circle's 1 to 5 by 2 to 6 this
        // makes -2, -1, 5, 6; the end points alone would give 2, 0, 5, 4.
        const double ellipse[6] = {1, 0, 4, 0, 0, -4}; // semi-axes 2 and 1 at the origin
        const double other[2] = {2, 0};
        write_conic_arc(ellipse, other, other);
        finish_3d_output();
    });
    ASSERT_EQ(written.code, 0);
    struct Case {
        const char* what;
        Box got;
        Box expected;
    };
    const Case cases[] = {
        {"circle entity", patched_box(drawn.bytes), {2, 3, 4, 5}},
        {"conic records", patched_box(written.bytes), {-2, -1, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.got.x0, c.expected.x0, 1e-9);
        EXPECT_NEAR(c.got.y0, c.expected.y0, 1e-9);
        EXPECT_NEAR(c.got.x1, c.expected.x1, 1e-9);
        EXPECT_NEAR(c.got.y1, c.expected.y1, 1e-9);
    }
}

TEST(GfxWriter, NoNonFiniteValueIsWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ModelRun run = run_in_converter({}, [&] {
        write_gfx_signature();
        write_move_to(1, 2);
        // Both values go out as 0.0, yet the box stays at the moved-to point (1, 2). Had the
        // substituted zeros counted, its lower corner would be (0, 0).
        write_line_to(nan, inf);
        write_pen(1, 0, -inf, nan);
        finish_3d_output();
    });
    ASSERT_EQ(run.code, 0);
    const auto records = decode_records(run.bytes);
    ASSERT_EQ(record_codes(records), (std::vector<int>{31, 1, 8, 9, 3, 0xFFFF}));
    EXPECT_EQ(records[3].reals(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(records[4].real(5), 0.0);
    EXPECT_EQ(records[4].real(13), 0.0);
    const Box box = patched_box(run.bytes);
    EXPECT_EQ(box.x0, 1.0);
    EXPECT_EQ(box.y0, 2.0);
    EXPECT_EQ(box.x1, 1.0);
    EXPECT_EQ(box.y1, 2.0);
}

// Writes loop until every byte is down; an error gives 4, a write of nothing 10, a failed
// seek 4; the temporary file is gone after each.
TEST(GfxWriter, WriteFailures) {
    std::string body = global_settings(1, 10, 0, 1, 1, 0.01);
    for (int i = 0; i < 100; ++i) {
        body += line(0, 0, 0, i, 1, 0); // more than one buffer
    }
    const ModelRun reference = convert_model(model_file(body));
    ASSERT_EQ(reference.code, 0);
    // With more than two full buffers, a write is still to come after the first one, which the
    // cases that fail after one write depend on.
    ASSERT_GT(reference.bytes.size(), 2u * GFX_BUFFER_SIZE);
    struct Case {
        const char* what;
        WriteFaults faults;
        int code;
    };
    // -1 stands where no write is to fail, 0 and 1 where the failure comes at once or after one
    // write. The second number caps what one write takes: with 1000, a full buffer of 2048 goes
    // down as 1000, 1000 and 48, so a failure after one write leaves it partly written. 1 << 30 is
    // far more than a buffer and so sets no real cap.
    const std::vector<Case> cases = {
        {"partial writes are completed", {-1, 1000, false}, 0},
        {"one byte at a time", {-1, 1, false}, 0},
        {"nothing written", {0, 1 << 30, false}, 10},
        {"nothing written after a buffer", {1, 1 << 30, false}, 10},
        {"an error after a partial write", {1, 1000, false}, 4},
        {"a failed seek", {-1, 1 << 30, true}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(model_file(body), c.faults);
        EXPECT_EQ(run.code, c.code);
        EXPECT_FALSE(run.file_left);
        // Equality with the reference shows that a resumed write neither skips nor repeats bytes.
        // After a failure the output is partial and is not compared.
        if (c.code == 0) {
            EXPECT_EQ(run.bytes, reference.bytes);
        }
    }
}

// The temporary file on disk: created beside the output, private, registered, and the
// filter's input afterwards; gone once the conversion ends.
class TemporaryFile : public testing::Test {
  protected:
    void SetUp() override {
        segment_ = std::make_unique<DataSegment>();
        scope_ = std::make_unique<DsScope>(*segment_);
        reset_file_registry();
        output_ = dir_.file("out.pdf");
        ds().options.output_name = output_.c_str();
    }
    void TearDown() override {
        // The reverse of SetUp: the scope has to go before the segment it was built on.
        scope_.reset();
        segment_.reset();
    }

    // Converts the stream; the end of the conversion as the entry runs it on success and
    // on every exit.
    int convert(const std::string& stream, const std::function<void()>& before = {}) {
        std::size_t next = 0;
        int code = 0;
        try {
            if (before) {
                before();
            }
            convert_3d_input([&]() -> int {
                // The cast keeps a byte 0xFF at 255; as a signed char it would read as -1, the end
                // of input.
                return next < stream.size() ? static_cast<unsigned char>(stream[next++]) : -1;
            });
            // The converted file is the input now.
            std::string input;
            for (int c = get_input_byte(); c != -1; c = get_input_byte()) {
                input += static_cast<char>(c);
            }
            converted_ = Bytes(input.begin(), input.end());
            // Taken before close_files, while the temporary file still exists.
            listing_while_open_ = dir_.entries();
            for (const std::string& name : listing_while_open_) {
                // Only the permission bits are kept. A failed stat gives 0, which cannot match the
                // expected 0600.
                struct stat info {};
                modes_.push_back(::stat(dir_.file(name).c_str(), &info) == 0 ? info.st_mode & 0777
                                                                             : 0);
            }
            close_files();
        } catch (const ConversionExit& exit) {
            code = exit.code;
        }
        // Outside the try, so it runs after an exit too, and a test can then look for files left
        // behind.
        close_all_files();
        return code;
    }

    pdftools::TempDir dir_;
    std::string output_;
    std::unique_ptr<DataSegment> segment_;
    std::unique_ptr<DsScope> scope_;
    Bytes converted_;
    std::vector<std::string> listing_while_open_;
    std::vector<unsigned> modes_;
};

TEST_F(TemporaryFile, IsThePrivateInputAndGoneAfterSuccess) {
    const std::string body = line(0, 0, 0, 2, 1, 0) + ">";
    ASSERT_EQ(convert(body), 0);
    // The single entry is the temporary file: out.pdf has not been created at this point. The
    // assertion also guards the index below.
    ASSERT_EQ(listing_while_open_.size(), 1u);
    const std::string& name = listing_while_open_[0];
    EXPECT_EQ(name.substr(0, 2), "QZ");
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    EXPECT_EQ(modes_, (std::vector<unsigned>{0600}));
    EXPECT_EQ(record_codes(decode_records(converted_)), (std::vector<int>{31, 1, 3, 8, 9, 0xFFFF}));
    EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(TemporaryFile, CannotBeCreatedGivesOne) {
    int code = 0;
    try {
        // The directory does not exist, so the file cannot be created and the call leaves through
        // ConversionExit. If it returned, code would stay 0 and the check below would fail.
        open_3d_output(dir_.file("missing/QZ000001.TMP").c_str());
    } catch (const ConversionExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 1);
}

} // namespace
