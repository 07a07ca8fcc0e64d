// Throughput of the whole PDF-graphics filter: a generated picture is converted from an
// intermediate graphics file on disk into a PDF on disk, through the shell's argument
// vector, the reader and the writer.
//
//   build/normal/bench/pdf_bench [--benchmark_filter=...]
//   build/normal/bench/pdf_bench --write-picture integer|real|bitmap COUNT FILE
//
// The second form only writes the picture, for runs through krvhost (peak memory is
// measured there, one conversion per process). Reports records per second and output
// bytes per second.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pdfgraphics/pdfgraphics.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"

extern const BuildProfile kBuildProfile = {
    "QPX612T", pdf_filter_main, 40, 500, kQpx612tResources, kQpx612tResourceCount,
};

namespace {

enum PictureKind : int { integer_picture = 0, real_picture = 1, bitmap_picture = 2 };

constexpr int kColourTable = 2;
constexpr int kBitmap = 20;

struct Generated {
    std::string file;
    std::int64_t records = 0;
};

// A picture of 1000 file units per inch, 20 by 20 inches: moves, lines and Bezier curves
// in equal numbers, a new pen every 1000 records. The real picture holds the same shapes
// as binary64 points with fractions.
Generated make_shapes(int shapes, bool reals) {
    gfxtest::GraphicsBuilder picture;
    picture.signature();
    if (reals)
        picture.real_header(1000, 0, 0, 20000, 20000);
    else
        picture.header(1000, 0, 0, 20000, 20000);
    Generated g;
    std::uint32_t seed = 12345;
    auto next = [&seed, reals] {
        seed = seed * 1103515245u + 12345u;
        const double whole = static_cast<double>((seed >> 8) % 20000);
        return reals ? whole + static_cast<double>(seed & 0xFF) / 256.0 : whole;
    };
    auto point = [&] {
        const double x = next();
        return gfxtest::Pt{x, next()};
    };
    for (int i = 0; i < shapes; ++i) {
        if (i % 1000 == 0) {
            picture.pen(1 + i / 1000 % 5, 0x804020, 10, 10);
            ++g.records;
        }
        if (i % 2 == 0) {
            const gfxtest::Pt from = point();
            const gfxtest::Pt to = point();
            picture.move(from.x, from.y).line(to.x, to.y);
            g.records += 2;
        } else {
            const gfxtest::Pt a = point(), b = point(), c = point(), d = point();
            picture.bezier(a, b, c, d);
            ++g.records;
        }
    }
    g.file = picture.file();
    ++g.records;
    return g;
}

// Bitmaps of 256 by 256 pixels, half of them 8-bit through a 256-colour table and half
// 24-bit, with rows that mix repeat runs and literal runs.
Generated make_bitmaps(int count) {
    constexpr std::uint32_t kSide = 256;
    gfxtest::GraphicsBuilder picture;
    picture.signature().header(72, 0, 0, 2000, 2000);
    Generated g;
    gfxtest::RecordBody table = picture.body();
    for (int i = 0; i < 256; ++i)
        table.u8(i).u8(255 - i).u8((i * 7) & 0xFF);
    picture.record(kColourTable, table);
    ++g.records;
    std::uint32_t seed = 777;
    for (int n = 0; n < count; ++n) {
        const unsigned depth = n % 2 == 0 ? 8 : 24;
        const std::size_t row_bytes = kSide * depth / 8;
        std::vector<gfxtest::Bytes> rows(kSide, gfxtest::Bytes(row_bytes));
        for (gfxtest::Bytes& row : rows) {
            for (std::size_t i = 0; i < row_bytes; ++i) {
                if (i % 64 < 16) {
                    row[i] = static_cast<std::uint8_t>(n);
                } else {
                    seed = seed * 1103515245u + 12345u;
                    row[i] = static_cast<std::uint8_t>(seed >> 16);
                }
            }
        }
        picture.record(kBitmap, picture.body().bitmap(kSide, kSide, 72, 72, depth, rows));
        ++g.records;
    }
    g.file = picture.file();
    ++g.records;
    return g;
}

Generated make_picture(int kind, int count) {
    return kind == bitmap_picture ? make_bitmaps(count) : make_shapes(count, kind == real_picture);
}

class PdfFilterBench : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State& state) override {
        char pattern[] = "/tmp/krvbench.XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        picture_ = make_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        input_ = dir_ + "/picture.twg";
        output_ = dir_ + "/picture.pdf";
        std::ofstream(input_, std::ios::binary) << picture_.file;
    }
    void TearDown(const benchmark::State&) override {
        unlink(input_.c_str());
        unlink(output_.c_str());
        rmdir(dir_.c_str());
    }

  protected:
    std::string dir_, input_, output_;
    Generated picture_;
};

BENCHMARK_DEFINE_F(PdfFilterBench, Convert)(benchmark::State& state) {
    const char* options[] = {"/DT", nullptr}; // keep the input for the next iteration
    std::int64_t output_bytes = 0;
    for (auto _ : state) {
        DataSegment fresh;
        DsScope scope(fresh);
        build_filter_arguments(input_.c_str(), output_.c_str(), "Adobe PDF Graphics", options,
                               nullptr, nullptr, nullptr, nullptr);
        int code = run_filter_main();
        finish_conversion();
        if (code != 0) {
            state.SkipWithError("the conversion failed");
            break;
        }
        struct stat info {};
        stat(output_.c_str(), &info);
        output_bytes = info.st_size;
    }
    state.counters["records"] = static_cast<double>(picture_.records);
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(picture_.records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["output_MB_per_second"] = benchmark::Counter(
        static_cast<double>(output_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * output_bytes);
}
// Lines and curves (half of each) in integers and in reals, and 200 bitmaps.
BENCHMARK_REGISTER_F(PdfFilterBench, Convert)
    ->ArgNames({"kind", "count"})
    ->Args({integer_picture, 20000})
    ->Args({integer_picture, 200000})
    ->Args({real_picture, 200000})
    ->Args({bitmap_picture, 200})
    ->Unit(benchmark::kMillisecond);

int write_picture(const char* kind_name, const char* count_text, const char* path) {
    const int kind = std::strcmp(kind_name, "real") == 0     ? real_picture
                     : std::strcmp(kind_name, "bitmap") == 0 ? bitmap_picture
                                                             : integer_picture;
    std::ofstream out(path, std::ios::binary);
    out << make_picture(kind, std::atoi(count_text)).file;
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--write-picture") == 0)
        return write_picture(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
