// krvhost's mode for libraries of the 16-bit hosting model: one-shot (KRVTO), push
// (STARTKRVCONVERTER, PUTKRVTEMPBLOCK, STOPKRVCONVERTER) and Filter API (FILTERRUN with
// the host's streams over ordinary files) conversions.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host16/krv16.h"

// Runs one conversion in one of three ways chosen by the flags. run_model16 parses its own command
// line, opens the library and goes on to run_filter, to run_push or straight to the one-shot
// export. On the filter path control also runs backwards: FILTERRUN is given the stream functions
// as callbacks, and they find their files in g_streams, so run_filter must fill that map before
// the call and closes what is left in it afterwards. On all three paths the low eight bits of the
// conversion code become the exit status.
int run_model16(int argc, char** argv);

namespace {

constexpr int kHostFailure = 125;
constexpr int kUsage = 64;

void print_usage16(FILE* out) {
    std::fputs(
        "usage: krvhost --16 [--push SIZE | --filter] [--format NAME] [--option TEXT]...\n"
        "                    [--quiet] LIBRARY INPUT OUTPUT\n"
        "\n"
        "Runs one conversion through a library of the 16-bit hosting model (e.g.\n"
        "build/normal/lib/QPX612T16.so): a one-shot conversion (KRVTO); with --push SIZE a\n"
        "push conversion in blocks of SIZE bytes (1 to 65535) and a final empty block; with\n"
        "--filter a Filter API conversion (FILTERRUN), krvhost serving the input, the output\n"
        "and every work stream from ordinary files. Prints and exits with the conversion code\n"
        "(a push conversion: the code its puts report).\n",
        out);
}

bool g_quiet = false;

extern "C" int16_t show_progress16(int16_t percent) {
    if (!g_quiet) {
        std::fprintf(stderr, "progress %d%%\n", percent);
    }
    return 0;
}

extern "C" int32_t show_filter_progress(int16_t percent) {
    show_progress16(percent);
    return 0;
}

// The Filter API host: stream 1 the input, stream 2 the output, then work streams in
// unnamed temporary files.
std::map<uint16_t, FILE*> g_streams;
// Starts at 3 because run_filter uses 1 and 2, while 0 stands for a failed creation. Releasing a
// stream does not turn the counter back, so its number is not handed out again at once.
uint16_t g_next_stream = 3;

// The position is absolute and every call seeks, so no offset carries over between calls; the C
// standard also asks for such a step between a write and a read on one file. Reading past the end
// is no error: with 10 bytes in the file, 8 asked at position 6 give 4 in *bytes_read and the
// result 0. On an unknown stream or a failed seek *bytes_read is left untouched.
extern "C" int32_t read_stream(uint16_t stream, void* buffer, int32_t position, int32_t count,
                               int32_t* bytes_read, void*) {
    auto it = g_streams.find(stream);
    if (it == g_streams.end() || std::fseek(it->second, position, SEEK_SET) != 0) {
        return 0x7F01;
    }
    *bytes_read =
        static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), it->second));
    return std::ferror(it->second) ? 0x7F02 : 0;
}

extern "C" int32_t write_stream(uint16_t stream, const void* buffer, int32_t position,
                                int32_t count, void*) {
    auto it = g_streams.find(stream);
    if (it == g_streams.end() || std::fseek(it->second, position, SEEK_SET) != 0 ||
        std::fwrite(buffer, 1, static_cast<size_t>(count), it->second) !=
            static_cast<size_t>(count)) {
        return 0x7F03;
    }
    return 0;
}

extern "C" uint16_t open_stream(const char*) {
    return 0; // every stream the conversion needs is one krvhost hands over
}

// fstat sees only what has reached the file, so buffered writes are flushed first; otherwise a
// size asked right after a write could come out too small. An unknown stream gives 0, the same as
// an empty one.
extern "C" int32_t stream_size(uint16_t stream) {
    auto it = g_streams.find(stream);
    struct stat info;
    if (it == g_streams.end() || std::fflush(it->second) != 0 ||
        fstat(fileno(it->second), &info) != 0) {
        return 0;
    }
    return static_cast<int32_t>(info.st_size);
}

extern "C" uint16_t create_temp_stream(int32_t) {
    FILE* file = std::tmpfile();
    if (!file) {
        return 0;
    }
    g_streams[g_next_stream] = file;
    return g_next_stream++;
}

// Streams 1 and 2 are ignored here, so the input and the output stay open until run_filter closes
// them. Erasing the entry keeps that final loop from closing a work stream twice.
extern "C" int32_t release_temp_stream(uint16_t stream) {
    auto it = g_streams.find(stream);
    if (it != g_streams.end() && stream > 2) {
        std::fclose(it->second);
        g_streams.erase(it);
    }
    return 0;
}

extern "C" int32_t stream_exists(const char*) {
    return -1;
}

template <typename Fn> Fn find16(void* library, const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!fn) {
        std::fprintf(stderr, "krvhost: the library has no export %s\n", name);
    }
    return fn;
}

int run_filter(void* library, const std::string& input, const std::string& output,
               const char* format) {
    auto run = find16<decltype(&FILTERRUN)>(library, "FILTERRUN");
    if (!run) {
        return kHostFailure;
    }
    FILE* in = std::fopen(input.c_str(), "rb");
    // Opened only once the input is open, because "w+b" empties an existing file: a mistyped input
    // name leaves the old output intact. The + lets read_stream read the output back.
    FILE* out = in ? std::fopen(output.c_str(), "w+b") : nullptr;
    if (!in || !out) {
        std::fprintf(stderr, "krvhost: cannot open %s\n", (in ? output : input).c_str());
        if (in) {
            std::fclose(in);
        }
        return kHostFailure;
    }
    g_streams[1] = in;
    g_streams[2] = out;
    FilterHostRecord host{};
    host.HostFlags = 0x1F;
    host.HostReadStream = read_stream;
    host.HostWriteStream = write_stream;
    host.HostProgress = show_filter_progress;
    host.HostOpenStream = open_stream;
    host.HostStreamSize = stream_size;
    host.HostCreateTempStream = create_temp_stream;
    host.HostReleaseTempStream = release_temp_stream;
    host.HostStreamExists = stream_exists;
    const int32_t result = run(&host, output.c_str(), format ? format : "");
    // Closing writes out what is still buffered and drops the work streams the filter did not
    // release. It must come before the clear, which would lose the pointers.
    for (auto& [stream, file] : g_streams) {
        std::fclose(file);
    }
    g_streams.clear();
    std::printf("conversion code %d\n", result);
    return result & 0xFF;
}

int run_push(void* library, const std::string& input, const std::string& output, const char* format,
             const char* const* options, int block) {
    auto start = find16<decltype(&STARTKRVCONVERTER)>(library, "STARTKRVCONVERTER");
    auto put = find16<decltype(&PUTKRVTEMPBLOCK)>(library, "PUTKRVTEMPBLOCK");
    auto stop = find16<decltype(&STOPKRVCONVERTER)>(library, "STOPKRVCONVERTER");
    if (!start || !put || !stop) {
        return kHostFailure;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "krvhost: cannot read %s\n", input.c_str());
        return kHostFailure;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krv16Handle handle = start("", output.c_str(), format, options, nullptr);
    if (handle == 0) {
        std::fprintf(stderr, "krvhost: the push conversion could not be started\n");
        return kHostFailure;
    }
    int code = 0;
    const auto size = static_cast<std::size_t>(block);
    // A put reports its code negated, hence the minus: -4 becomes code 4, ends the loop and skips
    // the final empty put, while stop still runs. With 70000 bytes and a block of 65535 the puts
    // carry 65535 and 4465 bytes; a larger block would not fit the uint16_t length.
    for (std::size_t at = 0; at < data.size() && code == 0; at += size) {
        code =
            -put(data.data() + at, static_cast<uint16_t>(std::min(size, data.size() - at)), handle);
    }
    if (code == 0) {
        code = -put(data.data(), 0, handle); // the end of the data
    }
    stop(handle);
    std::printf("conversion code %d\n", code);
    return code & 0xFF;
}

} // namespace

int run_model16(int argc, char** argv) {
    std::vector<std::string> positional;
    std::vector<std::string> options;
    std::string format;
    bool has_format = false;
    bool filter = false;
    // 0 means no push conversion. --push accepts only 1 to 65535, so the size doubles as the mode
    // flag in the tests below.
    int block = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag that needs a value but stands last matches none of the branches that test this,
        // and ends as an unknown flag with a usage error.
        const bool has_value = i + 1 < argc;
        if (a == "-h" || a == "--help") {
            print_usage16(stdout);
            return 0;
        } else if (a == "-q" || a == "--quiet") {
            g_quiet = true;
        } else if ((a == "-f" || a == "--format") && has_value) {
            format = argv[++i];
            has_format = true;
        } else if ((a == "-o" || a == "--option") && has_value) {
            options.push_back(argv[++i]);
        } else if ((a == "-p" || a == "--push") && has_value) {
            const std::string size = argv[++i];
            auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), block);
            if (error != std::errc() || end != size.data() + size.size() || block < 1 ||
                block > 65535) {
                std::fprintf(stderr, "krvhost: the block size must be a number from 1 to 65535\n");
                return kUsage;
            }
        } else if (a == "--filter") {
            filter = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "krvhost: unknown flag %s\n", a.c_str());
            print_usage16(stderr);
            return kUsage;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3 || (filter && block)) {
        print_usage16(stderr);
        return kUsage;
    }
    void* library = dlopen(positional[0].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "krvhost: cannot load %s: %s\n", positional[0].c_str(), dlerror());
        return kHostFailure;
    }
    // Null when no --format was given. The one-shot and push exports receive it like that, while
    // run_filter turns it into an empty string.
    const char* fmt = has_format ? format.c_str() : nullptr;
    if (filter) {
        return run_filter(library, positional[1], positional[2], fmt);
    }
    std::vector<const char*> list;
    for (const std::string& o : options) {
        list.push_back(o.c_str());
    }
    list.push_back(nullptr);
    if (block) {
        return run_push(library, positional[1], positional[2], fmt, list.data(), block);
    }
    auto convert = find16<decltype(&KRVTO)>(library, "KRVTO");
    if (!convert) {
        return kHostFailure;
    }
    const int16_t code = convert(positional[1].c_str(), positional[2].c_str(), fmt, list.data(),
                                 reinterpret_cast<Krv16Fn>(show_progress16));
    std::printf("conversion code %d\n", code);
    // The line printed above shows the full code; the exit status keeps eight bits of it, so -1
    // leaves as 255.
    return code & 0xFF;
}
