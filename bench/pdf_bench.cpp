// Throughput of the whole PDF-graphics filter: a generated picture of lines and Bezier
// curves is converted from an intermediate graphics file on disk into a PDF on disk,
// through the shell's argument vector, the reader and the writer.
//
//   build/normal/bench/pdf_bench [--benchmark_filter=...]
//
// Reports records per second and output bytes per second.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pdfgraphics/pdfgraphics.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"

extern const BuildProfile kBuildProfile = {
    "QPX612T", pdf_filter_main, 40, 500, kQpx612tResources, kQpx612tResourceCount,
};

namespace {

struct Generated {
    std::string file;
    std::int64_t records = 0;
};

// A picture of 1000 file units per inch, 20 by 20 inches: moves, lines and Bezier curves
// in equal numbers, a new pen every 1000 records.
Generated make_picture(int shapes) {
    gfxtest::GraphicsBuilder picture;
    picture.signature().header(1000, 0, 0, 20000, 20000);
    Generated g;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 20000);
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

class PdfFilterBench : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State& state) override {
        char pattern[] = "/tmp/krvbench.XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        picture_ = make_picture(static_cast<int>(state.range(0)));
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
// 200 000 lines and curves (100 000 of each).
BENCHMARK_REGISTER_F(PdfFilterBench, Convert)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
