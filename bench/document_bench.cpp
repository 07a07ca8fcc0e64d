// Throughput and memory of the document filters on a large generated document of real
// text (bench/large_document.h): the reader and the layout engine into a device that only
// measures (the standard fonts' widths), and the whole PostScript filter (KVN107T.so) and
// PDF document filter (KVN107T-PDF.so) through their one-shot export.
//
//   build/normal/bench/document_bench [--benchmark_filter=...]
//   build/normal/bench/document_bench --write-document PAGES FILE
//
// Each conversion runs in a process of its own (this program again), which reports the
// time of the conversion alone and its peak resident memory, so every size has its own
// peak. Reports pages per second, input megabytes per second and the peak in MB; the
// larger document must not raise the peak. The second form only writes the document, for
// runs through krvhost.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/large_document.h"
#include "document/document.h"
#include "document/reader_state.h"
#include "layout/layout.h"
#include "pdfgraphics/pdfgraphics.h"
#include "postscript/std_font_widths.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/krv.h"
#include "shell/shell.h"

namespace {

int bench_filter_main(int, char**) {
    return 0;
}

// ---------------------------------------------------------------------------------------
// A device that measures with the standard fonts and draws nothing: the engine's and the
// reader's own cost.

struct MeasuringDevice {
    struct Font {
        int family; // 0 Times, 1 Helvetica, 2 Courier
        int style;
        std::int32_t size; // points
    };
    std::vector<Font> fonts; // id = index + 1
    std::int64_t pages = 0;
    std::int64_t text_bytes = 0;

    static MeasuringDevice& of(void* context) { return *static_cast<MeasuringDevice*>(context); }

    const Font& font(int id) const {
        static constexpr Font kCourier{2, 0, 10};
        return id >= 1 && static_cast<std::size_t>(id) <= fonts.size()
                   ? fonts[static_cast<std::size_t>(id) - 1]
                   : kCourier;
    }

    static int family_of(const char* name) {
        const std::string text(name);
        if (text.find("Helv") != std::string::npos || text.find("Arial") != std::string::npos) {
            return 1;
        }
        return text.find("Cour") != std::string::npos ? 2 : 0;
    }

    // 12-point twips scaled to the size; a remainder above 6 rounds up.
    static std::int32_t scaled(std::int32_t value, std::int32_t size) {
        const std::int32_t product = value * size;
        return product / 12 + (product % 12 > 6 ? 1 : 0);
    }

    static int define_font(void* context, int parent, const char* name, std::int32_t size,
                           std::int32_t attributes) {
        MeasuringDevice& d = of(context);
        Font f{0, 0, 12};
        if (parent >= 1 && static_cast<std::size_t>(parent) <= d.fonts.size()) {
            f = d.fonts[static_cast<std::size_t>(parent) - 1];
        }
        if (name != nullptr && *name != '\0') {
            f.family = family_of(name);
        }
        if (size >= 0) {
            f.size = std::max<std::int32_t>(size, 1);
        }
        if (attributes >= 0) {
            f.style = attributes & 3;
        }
        for (std::size_t i = 0; i < d.fonts.size(); ++i) {
            const Font& known = d.fonts[i];
            if (known.family == f.family && known.style == f.style && known.size == f.size) {
                return static_cast<int>(i) + 1;
            }
        }
        d.fonts.push_back(f);
        return static_cast<int>(d.fonts.size());
    }

    static std::int32_t char_width(void* context, int id, unsigned char character) {
        const Font& f = of(context).font(id);
        if (character < 32) {
            return 0;
        }
        const std::uint8_t* widths = std_font_cp850_widths(std_font_of(f.family, f.style));
        return scaled(widths != nullptr ? widths[character - 32] : 144, f.size);
    }
    static std::int32_t height(void* context, int id, int flags) {
        const Font& f = of(context).font(id);
        return scaled(f.family == 1 ? 227 : 222, f.size) + ((flags & 0x10) != 0 ? shift_of(f) : 0);
    }
    static std::int32_t depth(void* context, int id, int flags) {
        const Font& f = of(context).font(id);
        return scaled(f.family == 1 ? 72 : 69, f.size) + ((flags & 0x20) != 0 ? shift_of(f) : 0);
    }
    static std::int32_t shift_of(const Font& f) { return scaled(85, f.size); }
    static std::int32_t shift(void* context, int id) { return shift_of(of(context).font(id)); }

    void install() {
        DeviceInterface& slots = device_interface();
        slots.context = this;
        slots.select_font = [](void*, int) { return 0; };
        slots.set_colour = [](void*, int, int, int) { return 0; };
        slots.show_text = [](void* context, const unsigned char*, std::int32_t length) {
            of(context).text_bytes += length;
            return 0;
        };
        slots.set_x = [](void*, std::int32_t) { return 0; };
        slots.set_y = [](void*, std::int32_t) { return 0; };
        slots.horizontal_rule = [](void*, std::int32_t, int, std::int32_t) { return 0; };
        slots.vertical_rule = [](void*, std::int32_t, int, std::int32_t) { return 0; };
        slots.begin_page = [](void*, std::int32_t, std::int32_t) { return 0; };
        slots.end_page = [](void* context) {
            ++of(context).pages;
            return 0;
        };
        slots.get_char_width = char_width;
        slots.get_font_height = height;
        slots.get_font_depth = depth;
        slots.get_strike_height = shift;
        slots.get_superscript_shift = shift;
        slots.get_subscript_shift = shift;
        slots.define_font = define_font;
    }
};

// ---------------------------------------------------------------------------------------
// One measured run, in this process: the child side.

struct RunResult {
    double seconds = 0;
    std::int64_t pages = 0;
    double peak_mb = 0;
    int code = 0;
    // Processor time of the conversion: its own work, and the system's for it (the page
    // files of the streams that page out, the output file).
    double user_seconds = 0;
    double system_seconds = 0;
};

// The process's processor time so far, user and system.
struct CpuTimes {
    double user = 0, system = 0;
    static CpuTimes now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
    }
    void end(RunResult& r) const {
        const CpuTimes after = now();
        r.user_seconds = after.user - user;
        r.system_seconds = after.system - system;
    }
};

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(const RunResult& r) {
    std::printf("%.9f %lld %.3f %d %.6f %.6f\n", r.seconds, static_cast<long long>(r.pages),
                r.peak_mb, r.code, r.user_seconds, r.system_seconds);
}

using Clock = std::chrono::steady_clock;

// The reader and the engine over the document, as a document filter runs them.
int lay_out(const char* input, const char* work_dir) {
    DataSegment fresh;
    DsScope scope(fresh);
    ds().options.intermediate_name = std::string(work_dir) + "/kvn99int.tmp";
    MeasuringDevice device;
    RunResult result;
    const CpuTimes cpu = CpuTimes::now();
    const Clock::time_point start = Clock::now();
    try {
        struct stat info {};
        stat(input, &info);
        progress_init(static_cast<std::uint32_t>(info.st_size), 0, 2);
        const int handle = file_open(input, 1, 0);
        if (handle == -1 || stream_open(handle, -1, 4096) != 0) {
            return 1;
        }
        doc_reader_state().exact_tab_positions = 1;
        vantrel_init_buffers();
        device_init((std::string(work_dir) + "/out.ps").c_str(), kTwipsPerInch);
        device.install();
        result.code = vantrel_begin_processing();
        if (result.code == 0) {
            result.code = vantrel_end_processing();
        }
    } catch (const ConversionExit& exit) {
        result.code = exit.code;
    }
    release_document();
    stream_close();
    vstream_delete_all();
    close_all_files();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu.end(result);
    result.pages = device.pages;
    result.peak_mb = peak_megabytes();
    report(result);
    return 0;
}

// Pages of the output: "showpage" lines of PostScript, page objects of a PDF.
std::int64_t count_pages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool pdf = bytes.compare(0, 5, "%PDF-") == 0;
    const std::string needle = pdf ? "/Type /Page" : "showpage";
    std::int64_t pages = 0;
    for (std::size_t at = bytes.find(needle); at != std::string::npos;
         at = bytes.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (!pdf || after >= bytes.size() || bytes[after] != 's') {
            ++pages;
        }
    }
    return pages;
}

// The whole filter: one one-shot conversion through the library's export.
int convert(const char* library, const char* format, const char* input, const char* output) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Convert =
        std::int32_t (*)(const char*, const char*, const char*, const char* const*, KrvFn);
    const auto krv_to = reinterpret_cast<Convert>(dlsym(handle, "KRVto"));
    if (krv_to == nullptr) {
        return 1;
    }
    const char* options[] = {"/DT", nullptr}; // the input stays for the next run
    RunResult result;
    const CpuTimes cpu = CpuTimes::now();
    const Clock::time_point start = Clock::now();
    result.code = krv_to(input, output, format, options, nullptr);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu.end(result);
    result.peak_mb = peak_megabytes();
    result.pages = count_pages(output);
    report(result);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The parent side: a document per size, a process per run.

std::string self_path;

bool run_child(const std::vector<std::string>& args, RunResult& result) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> argv;
        argv.push_back(self_path.data());
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(self_path.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string out;
    char chunk[256];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
        out.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    long long pages = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%lf %lld %lf %d %lf %lf", &result.seconds, &pages,
                    &result.peak_mb, &result.code, &result.user_seconds,
                    &result.system_seconds) != 6) {
        return false;
    }
    result.pages = pages;
    return true;
}

class DocumentBench : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State& state) override {
        dir_ = (std::filesystem::temp_directory_path() / "krvdocbench.XXXXXX").string();
        if (mkdtemp(dir_.data()) == nullptr) {
            dir_.clear();
            return;
        }
        input_ = dir_ + "/document.icf";
        const benchdoc::LargeDocument doc =
            benchdoc::make_large_document(static_cast<int>(state.range(0)));
        input_bytes_ = static_cast<std::int64_t>(doc.bytes.size());
        std::ofstream(input_, std::ios::binary) << doc.bytes;
    }
    void TearDown(const benchmark::State&) override {
        std::error_code ignored;
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_, ignored);
        }
    }

  protected:
    // Runs the child once per iteration; the time is the child's own measure.
    void measure(benchmark::State& state, const std::vector<std::string>& args) {
        if (dir_.empty()) {
            state.SkipWithError("no work directory");
            return;
        }
        RunResult last;
        double peak = 0, user = 0, system = 0;
        for (auto _ : state) {
            if (!run_child(args, last) || last.code != 0) {
                state.SkipWithError(
                    ("the run failed (code " + std::to_string(last.code) + ")").c_str());
                return;
            }
            state.SetIterationTime(last.seconds);
            peak = std::max(peak, last.peak_mb);
            user += last.user_seconds;
            system += last.system_seconds;
        }
        state.counters["pages"] = static_cast<double>(last.pages);
        state.counters["pages_per_second"] = benchmark::Counter(
            static_cast<double>(last.pages), benchmark::Counter::kIsIterationInvariantRate);
        state.counters["input_MB_per_second"] = benchmark::Counter(
            static_cast<double>(input_bytes_) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["peak_MB"] = peak;
        const double runs = static_cast<double>(state.iterations());
        state.counters["user_ms"] = 1e3 * user / runs;
        state.counters["system_ms"] = 1e3 * system / runs;
        state.counters["input_MB"] = static_cast<double>(input_bytes_) / 1e6;
    }

    void filter(benchmark::State& state, const char* library, const char* format,
                const char* extension) {
        const std::string path = std::string(KRV_LIBRARY_DIR) + "/" + library;
        if (access(path.c_str(), R_OK) != 0) {
            state.SkipWithError((path + " is not built").c_str());
            return;
        }
        measure(state, {"--convert", path, format, input_, dir_ + "/document" + extension});
    }

    std::string dir_, input_;
    std::int64_t input_bytes_ = 0;
};

BENCHMARK_DEFINE_F(DocumentBench, ReaderAndEngine)(benchmark::State& state) {
    measure(state, {"--lay-out", input_, dir_});
}
BENCHMARK_DEFINE_F(DocumentBench, PostScriptFilter)(benchmark::State& state) {
    filter(state, "KVN107T.so", "PostScript (BETA)", ".ps");
}
BENCHMARK_DEFINE_F(DocumentBench, PdfDocumentFilter)(benchmark::State& state) {
    filter(state, "KVN107T-PDF.so", "Adobe Acrobat PDF", ".pdf");
}

// About 100 and 400 pages: the larger must not need more memory.
BENCHMARK_REGISTER_F(DocumentBench, ReaderAndEngine)
    ->ArgName("pages")
    ->Arg(100)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(DocumentBench, PostScriptFilter)
    ->ArgName("pages")
    ->Arg(100)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_REGISTER_F(DocumentBench, PdfDocumentFilter)
    ->ArgName("pages")
    ->Arg(100)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int write_document(const char* pages, const char* path) {
    std::ofstream out(path, std::ios::binary);
    out << benchdoc::make_large_document(std::atoi(pages)).bytes;
    return out ? 0 : 1;
}

} // namespace

extern const BuildProfile kBuildProfile = {"KRVBENCH", bench_filter_main, 40,
                                           600,        kQpx612tResources, kQpx612tResourceCount};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-document") == 0) {
        return write_document(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--lay-out") == 0) {
        return lay_out(argv[2], argv[3]);
    }
    if (argc == 6 && std::strcmp(argv[1], "--convert") == 0) {
        return convert(argv[2], argv[3], argv[4], argv[5]);
    }
    std::error_code error;
    self_path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
