// Throughput of the layout engine: lines of text fed item by item through
// vantrel_add_to_document onto pages that are replayed into the recording device.
//
//   build/normal/bench/layout_bench [--benchmark_filter=...]
//
// Reports lines per second and the process's peak resident memory after each run; a run
// of ten times the lines must not raise it (pages are drawn and dropped as they fill).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "layout/layout.h"
#include "pdfgraphics/pdfgraphics.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/recording_device.h"

namespace {

int bench_filter_main(int, char**) {
    return 0;
}

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One document of the given number of 60-character lines; returns the pages output.
std::int64_t lay_out(std::int64_t lines, const std::string& work_dir) {
    DataSegment fresh;
    DsScope scope(fresh);
    ds().options.intermediate_name = work_dir + "/kvn99int.tmp";
    layouttest::RecordingDevice device;
    vantrel_init_buffers();
    device_init((work_dir + "/out.ps").c_str(), kTwipsPerInch);
    device.install();
    if (vantrel_open_document() != 0) {
        std::abort();
    }
    FrameRecord* main = vantrel_locate_frame(main_frame, 0);
    const std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
    std::int64_t pages = 0;
    for (std::int64_t n = 0; n < lines; ++n) {
        for (unsigned char c : text) {
            const std::int32_t value = c;
            vantrel_add_to_document(*main, item_character, &value);
        }
        vantrel_add_to_document(*main, item_new_line, nullptr);
        if (device.log.size() > 4096) {
            for (const std::string& call : device.log) {
                pages += call == "end_page()" ? 1 : 0;
            }
            device.clear_log();
            device.texts.clear();
        }
    }
    vantrel_close_page(true);
    for (const std::string& call : device.log) {
        pages += call == "end_page()" ? 1 : 0;
    }
    vstream_delete_all();
    close_all_files();
    return pages;
}

// The program's private directory for the engine's page files, made in main.
std::string bench_dir;

void LayOutLines(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    std::int64_t pages = 0;
    for (auto _ : state) {
        pages = lay_out(lines, bench_dir);
    }
    state.counters["lines_per_second"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["peak_MB"] = peak_megabytes();
}

} // namespace

extern const BuildProfile kBuildProfile = {"KRVBENCH", bench_filter_main, 40,
                                           500,        kQpx612tResources, kQpx612tResourceCount};

BENCHMARK(LayOutLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    char pattern[] = "/tmp/layout_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    bench_dir = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(pattern);
    return 0;
}
