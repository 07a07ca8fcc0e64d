// Memory that runs out at any allocation of a conversion, one-shot or pushed to the
// worker: every allocation of a conversion of a picture that uses every record kind the PDF
// graphics writer draws is made to fail in turn (the first, the second, ... until the conversion no
// longer needs the failed one), once alone and once with every later allocation failing too. Each
// run must end with 8 or succeed; whatever output is left must be whole (qpdf --check, and the
// clean run's bytes when it succeeded); nothing else may be left in the directory; and the
// sanitizers' leak check at the end of the program covers the runs' memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/push_state.h"
#include "shell/shell.h"
#include "tests/alloc_failure/failing_new.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_tools.h"

namespace {

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::RecordBody;

RecordBody font(double height, const std::string& face) {
    return RecordBody().scalar(height).text(face).u8(0);
}

RecordBody text(double x, double y, const std::string& bytes) {
    return RecordBody().point(x, y).text(bytes).u8(0);
}

RecordBody word(unsigned value) {
    return RecordBody().u16(value);
}

// The frame of the next bitmap: two points not interpreted, then the corners.
RecordBody image_frame(double x0, double y0, double x1, double y1) {
    return RecordBody().point(0, 0).point(0, 0).point(x0, y0).point(x1, y1);
}

RecordBody bitmap(unsigned width, unsigned depth, const std::vector<Bytes>& rows) {
    return RecordBody().bitmap(width, static_cast<std::uint32_t>(rows.size()), 72, 72, depth, rows);
}

// Every kind of record the writer draws, directly or through the converters, on the box
// (0, 0)-(400, 400) at 72 units per inch.
std::string every_record_picture() {
    GraphicsBuilder p;
    p.signature().header(72, 0, 0, 400, 400);
    p.record(42, RecordBody().colour(0xEEEEFF)); // background
    p.pen(1, 0xFF0000, 2, 2).brush(1, 0x00FF00);
    p.move(10, 10).line(100, 10).line(100, 40);
    p.polyline({{10, 50}, {50, 90}, {90, 50}}).polygon({{110, 50}, {150, 90}, {190, 50}});
    p.pen(2, 0x0000FF, 1, 1).rect(200, 10, 260, 60);
    p.record(44, RecordBody().point(270, 10).point(390, 60).point(20, 20)); // rounded
    p.ellipse({60, 140}, {40, 25});
    p.arc(17, {160, 140}, {40, 25}, {200, 140}, {160, 165});
    p.arc(28, {260, 140}, {40, 25}, {300, 140}, {260, 115});
    p.arc(18, {350, 140}, {40, 25}, {390, 140}, {350, 165});
    p.bezier({10, 200}, {50, 250}, {90, 150}, {130, 200});
    p.chain({{140, 200}, {160, 240}, {180, 160}, {200, 200}, {220, 240}, {240, 160}, {260, 200}});
    p.begin_closed().move(270, 180).line(320, 180).line(320, 230);
    p.bezier({320, 230}, {300, 240}, {280, 240}, {270, 180}).end_closed();
    p.start_compound().polygon({{330, 170}, {390, 170}, {390, 230}, {330, 230}});
    p.polygon({{345, 185}, {375, 185}, {375, 215}, {345, 215}}).end_compound();
    p.rotation(3000, {60, 300}).rect(30, 280, 90, 320).ellipse({60, 300}, {20, 10});
    p.rotation(0, {0, 0});
    // Texts in two faces, a style, an angle and a colour.
    p.pen(1, 0x800080, 1, 1).record(23, font(14, "Times New Roman"));
    p.record(24, text(110, 260, "Times (roman)"));
    p.record(23, font(12, "Arial")).record(52, word(3));
    p.record(24, text(110, 280, "Arial bold italic"));
    p.record(22, word(9000)).record(24, text(390, 250, "up")).record(22, word(0));
    // Tables and bitmaps at each depth: a colour table, a grey table and a 16-bit colour
    // table feed the palettes.
    p.record(2, RecordBody().u8(255).u8(0).u8(0).u8(0).u8(0).u8(255).u8(0).u8(255).u8(0));
    p.record(43, image_frame(10, 390, 60, 340));
    p.record(20, bitmap(6, 8, {{0, 0, 1, 1, 2, 2}, {2, 2, 1, 1, 0, 0}}));
    p.record(43, image_frame(70, 390, 120, 340));
    p.record(20, bitmap(9, 4, {{0x00, 0x01, 0x11, 0x22, 0x20}}));
    p.record(43, image_frame(130, 390, 180, 340));
    p.record(20, bitmap(16, 1, {{0xF0, 0x0F}, {0x0F, 0xF0}}));
    p.record(43, image_frame(190, 390, 240, 340));
    p.record(20, bitmap(2, 24, {{0, 0, 0xFF, 0xFF, 0, 0}, {0, 0xFF, 0, 0xFF, 0xFF, 0xFF}}));
    p.record(30, RecordBody().u16(0).u16(0).u16(3)); // grey table
    p.record(43, image_frame(250, 390, 300, 340));
    p.record(20, bitmap(4, 8, {{0, 0, 1, 1}}));
    p.record(29, RecordBody().u16(0xFF00).u16(0).u16(0).u16(0).u16(0).u16(0xFF00));
    p.record(43, image_frame(310, 390, 360, 340));
    p.record(20, bitmap(4, 8, {{0, 1, 0, 1}}));
    p.record(36, bitmap(16, 1, {{0xAA, 0x55}}));
    return p.file();
}

struct Outcome {
    int code = -1;
    bool failed = false; // an allocation was refused
    long allocations = 0;
    bool output_exists = false;
    std::string output;
    std::vector<std::string> left_over; // besides the output and the kept input
};

// How a conversion is run on the current data segment (allocating nothing of its own): the
// conversion code, or -1 when it never ran.
using Runner = int (*)(const char* input, const char* output, const std::string& picture);

// The one-shot conversion of the picture written to picture.twg.
int one_shot(const char* input, const char* output, const std::string&) {
    return run_conversion(input, output, "Adobe PDF Graphics", nullptr, nullptr, nullptr, nullptr,
                          nullptr);
}

// The picture pushed in blocks of 1000 bytes to the worker, as a host does through the
// push exports (which let no exception out), then the stop; the worker's code.
int pushed(const char*, const char* output, const std::string& picture) {
    const char* const options[] = {nullptr};
    const std::intptr_t session =
        begin_push_session(nullptr, nullptr, output, "Adobe PDF Graphics", options, nullptr);
    if (session == 0)
        return -1;
    constexpr std::size_t kBlock = 1000;
    for (std::size_t at = 0; at < picture.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, picture.size() - at);
        put_converter_block(nullptr, picture.data() + at, static_cast<std::int32_t>(n), session);
    }
    put_converter_block(nullptr, nullptr, 0, session);
    const int code = ds().push.finished ? ds().push.result : -1;
    stop_converter(nullptr, session);
    return code;
}

// One conversion of the picture in a fresh directory and data segment, with allocation
// fail_at (0: none) failing.
Outcome convert(Runner runner, const std::string& picture, long fail_at, bool persistent) {
    pdftools::TempDir dir;
    const std::string input = dir.file("picture.twg");
    const std::string output = dir.file("out.pdf");
    pdftools::write_file(input, picture);
    Outcome run;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        failing_new::arm(fail_at, persistent);
        run.code = runner(input.c_str(), output.c_str(), picture);
        run.allocations = failing_new::disarm();
        run.failed = failing_new::failed();
    }
    run.output_exists = pdftools::file_exists(output);
    if (run.output_exists)
        run.output = pdftools::read_file(output);
    for (const std::string& name : dir.entries())
        if (name != "out.pdf" && name != "picture.twg")
            run.left_over.push_back(name);
    // A kept output is judged by qpdf before the directory goes.
    if (run.output_exists) {
        EXPECT_TRUE(pdftools::qpdf_check(output)) << "allocation " << fail_at;
    }
    return run;
}

int failure_count() {
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// The clean conversion, then one with each of its allocations failing in turn, alone and
// with every later one; stops at the first broken run.
void sweep(Runner runner) {
    const std::string picture = every_record_picture();
    const Outcome clean = convert(runner, picture, 0, false);
    ASSERT_EQ(clean.code, 0);
    ASSERT_TRUE(clean.output_exists);
    ASSERT_GT(clean.allocations, 0);
    {
        pdftools::TempDir dir;
        pdftools::write_file(dir.file("clean.pdf"), clean.output);
        ASSERT_TRUE(pdftools::check_one_page_pdf(dir.file("clean.pdf"), {-18, -18, 418, 418}));
    }

    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "the allocation and every later one fail"
                                : "only the allocation fails");
        long fail_at = 1;
        for (;; ++fail_at) {
            const int failures_before = failure_count();
            const Outcome run = convert(runner, picture, fail_at, persistent);
            const std::string where = "allocation " + std::to_string(fail_at);
            if (!run.failed) {
                // Past the last allocation: a clean conversion again.
                EXPECT_EQ(run.code, 0) << where;
                EXPECT_EQ(run.output, clean.output) << where;
                break;
            }
            // -1: a start that ran out of memory refused the conversion.
            EXPECT_TRUE(run.code == 8 || run.code == 0 || run.code == -1)
                << where << ": code " << run.code;
            if (run.code == 0) {
                EXPECT_EQ(run.output, clean.output) << where << ": a different output";
            } else {
                EXPECT_FALSE(run.output_exists)
                    << where << ": an output of " << run.output.size() << " bytes is left";
            }
            EXPECT_TRUE(run.left_over.empty()) << where << ": " << run.left_over.front();
            if (failure_count() != failures_before)
                break; // one broken run says enough
        }
        // The sweep went past every allocation of the clean conversion.
        EXPECT_EQ(fail_at, clean.allocations + 1);
    }
}

TEST(AllocationFailure, EveryAllocationOfAOneShotConversionEndsItWith8OrIsNotNeeded) {
    sweep(one_shot);
}

TEST(AllocationFailure, EveryAllocationOfAPushedConversionEndsItWith8OrIsNotNeeded) {
    sweep(pushed);
}

} // namespace
