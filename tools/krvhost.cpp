// krvhost: a command-line host standing in for the suite's conversion front end. It loads a
// filter library, runs one conversion through its exports, shows the progress, prints the
// conversion code with its meaning and exits with that code.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/krv.h"

namespace {

// Turns a command line into calls on a library opened at run time. main fills HostArguments, sets
// up g_progress, loads the library and takes one of three paths: run_one_shot, run_push or
// run_info. Each path looks up the exports it needs before it converts or asks anything, and a
// library lacking one of them ends with kHostFailure. A one-shot conversion calls back into
// show_progress from inside the library, so the display state has to be ready before that call.
// What the library answers is kept apart from the host's own failures until main forms the exit
// status.
constexpr int kHostFailure = 125; // the host itself could not run a conversion

enum class HostMode { one_shot, push, info };

// The strings must outlive the conversion, because run_one_shot and run_push hand the library
// pointers into them. has_format tells a missing --format (null goes to the library) from --format
// "" (an empty text goes).
struct HostArguments {
    HostMode mode = HostMode::one_shot;
    int block_size = 0; // push mode: bytes per put
    std::string library;
    std::string input;
    std::string output;
    bool has_format = false;
    std::string format;
    std::vector<std::string> options;
    bool quiet = false;
    bool help = false;
};

void print_usage(FILE* out) {
    std::fputs(
        "usage: krvhost [--quiet] [--format NAME] [--option TEXT]... LIBRARY INPUT OUTPUT\n"
        "       krvhost --push SIZE [--format NAME] [--option TEXT]... LIBRARY INPUT OUTPUT\n"
        "       krvhost --info LIBRARY\n"
        "\n"
        "Loads the filter library LIBRARY (a path, e.g. build/normal/lib/QPX612T.so, or the\n"
        "name of a file in the current directory) and converts the intermediate file INPUT\n"
        "into OUTPUT with a one-shot conversion (KRVto). An empty INPUT (\"\") leaves the\n"
        "intermediate name to the filter's default or to an option T=.\n"
        "\n"
        "The filter deletes INPUT once it has converted it (and when a conversion fails),\n"
        "unless it is given option DT (-o DT), which keeps the input.\n"
        "\n"
        "  -f, --format NAME   the target format: a format name of the library (see its\n"
        "                      information query) or a value; none gives the default\n"
        "  -o, --option TEXT   an option string for the filter, e.g. -o /V0 -o DT;\n"
        "                      repeat for more (at most 25 reach the filter); DT keeps\n"
        "                      the input file, which is deleted otherwise\n"
        "  -q, --quiet         no progress display\n"
        "  -p, --push SIZE     a push conversion instead: krvhost reads INPUT itself and\n"
        "                      hands it to the library in blocks of SIZE bytes\n"
        "                      (StartKRVConverter, PutKRVTempBlock, a final put of length\n"
        "                      0, StopKRVConverter); a push conversion reports no code\n"
        "  -i, --info          lists what the library converts to (KRVGetInfo): its\n"
        "                      formats with their values and extensions, its display\n"
        "                      name (the name a host shows for the filter; often empty)\n"
        "                      and its flags (a number from the library's resources)\n"
        "  -h, --help          this text\n"
        "\n"
        "Progress goes to the standard error: a bar on a terminal, otherwise one line per\n"
        "percentage. The conversion code and its meaning go to the standard output, and\n"
        "krvhost exits with the code (0 success; negative codes as 256 + code). It exits\n"
        "with 125 when it could not load the library or run a conversion at all, and with\n"
        "64 on a usage error. A push conversion and the information query exit with 0.\n",
        out);
}

// 0 when the command line was understood; otherwise the message is set.
int parse_command_line(int argc, char** argv, HostArguments& args, std::string& message) {
    std::vector<std::string> positional;
    bool flags_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the flag's value and moves i past it, so the loop does not
        // read it again. The value is taken whatever it looks like: -o -q stores the option text
        // "-q" and does not set quiet.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                message = a + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        // An empty argument is positional, which is how INPUT can be given as "". After "--"
        // everything is positional, so a file name may begin with a dash.
        if (flags_done || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            flags_done = true;
        } else if (a == "-h" || a == "--help") {
            args.help = true;
        } else if (a == "-q" || a == "--quiet") {
            args.quiet = true;
        } else if (a == "-f" || a == "--format") {
            if (!value(args.format)) {
                return 1;
            }
            args.has_format = true;
        } else if (a == "-p" || a == "--push") {
            std::string size;
            if (!value(size)) {
                return 1;
            }
            auto [end, error] =
                std::from_chars(size.data(), size.data() + size.size(), args.block_size);
            // from_chars stops at the first character that does not fit a number, so end must have
            // reached the end of the text: "512" passes, "512k" stops at the k and is refused. A
            // number too big for int sets error, and with 0 the loop in run_push would never
            // advance.
            if (error != std::errc() || end != size.data() + size.size() || args.block_size < 1) {
                message = "the block size must be a number from 1 up";
                return 1;
            }
            args.mode = HostMode::push;
        } else if (a == "-i" || a == "--info") {
            args.mode = HostMode::info;
        } else if (a == "-o" || a == "--option") {
            std::string option;
            if (!value(option)) {
                return 1;
            }
            args.options.push_back(option);
        } else {
            message = "unknown flag " + a;
            return 1;
        }
    }
    // Help is settled before the names are counted, so --help works alone. An unknown flag or a
    // missing value found in the loop still takes precedence.
    if (args.help) {
        return 0;
    }
    if (args.mode == HostMode::info) {
        if (positional.size() != 1) {
            message = "expected LIBRARY";
            return 1;
        }
        args.library = positional[0];
        return 0;
    }
    if (positional.size() != 3) {
        message = "expected LIBRARY INPUT OUTPUT";
        return 1;
    }
    args.library = positional[0];
    args.input = positional[1];
    args.output = positional[2];
    return 0;
}

const char* code_meaning(int code) {
    switch (code) {
    case RC_OK:
        return "success";
    case RC_CANNOT_OPEN:
        return "the input or the output file cannot be opened";
    case RC_READ_ERROR:
        return "read error or malformed input";
    case RC_WORK_FILE:
        return "a work or temporary file cannot be created or opened";
    case RC_WRITE_ERROR:
        return "write error";
    case RC_INPUT_ENDED:
        return "the input ended early, or a broken tag";
    case RC_NO_MEMORY:
        return "out of memory";
    case RC_BAD_FORMAT:
        return "the input is not of the expected kind";
    case RC_DISK_FULL:
        return "a write wrote nothing (disk full)";
    case RC_SOFT_WARNING:
        return "warning";
    case RC_CANCELLED:
        return "cancelled by the host";
    case RC_BAD_PAPER:
        return "the paper options cannot be used";
    case RC_HELPER_OR_MATH:
        return "the helper program is missing or failed, or degenerate geometry";
    case RC_BAD_HANDLE:
        return "a position was asked of a file that is not open";
    default:
        return code < 0 ? "the filter's own failure status" : "unknown code";
    }
}

// The progress display; the callbacks of a one-shot conversion carry no context, so the
// display settings are the program's own.
struct ProgressDisplay {
    bool enabled = true;
    bool terminal = false;
    // The last percentage reported, before clamping; -1 until the first report. show_progress uses
    // it to drop repeats, end_progress to tell whether a bar was drawn and needs its closing
    // newline.
    int last = -1;
};
ProgressDisplay g_progress;

extern "C" int32_t show_progress(int32_t percent) {
    if (!g_progress.enabled || percent == g_progress.last) {
        return 0;
    }
    g_progress.last = percent;
    int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (g_progress.terminal) {
        constexpr int kWidth = 40;
        // The division rounds down: 37 percent gives 37 * 40 / 100 = 14 marks and 26 spaces, and
        // only 100 fills all 40. Without the clamp a negative count, cast to size_t, would ask for
        // a huge string.
        int filled = clamped * kWidth / 100;
        // The carriage return lets each bar overwrite the one before. That works because the width
        // is constant: marks and spaces add up to 40 and the number is padded to three places.
        std::fprintf(stderr, "\r[%s%s] %3d%%",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), clamped);
    } else {
        std::fprintf(stderr, "progress %d%%\n", clamped);
    }
    std::fflush(stderr);
    return 0;
}

void end_progress() {
    if (g_progress.enabled && g_progress.terminal && g_progress.last >= 0) {
        std::fputc('\n', stderr);
    }
}

// Loads the library; null with a message on failure. A name without a "/" would be looked
// up on the library path: a file of that name here is meant, and loaded as that file.
void* load_library(const std::string& path) {
    struct stat st {};
    // dlopen searches the library path only for names without a slash, so QPX612T.so becomes
    // ./QPX612T.so when that file is here. If it is not, the name stays as typed and the usual
    // search applies.
    const std::string file =
        path.find('/') == std::string::npos && stat(path.c_str(), &st) == 0 ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "krvhost: cannot load %s: %s\n", path.c_str(), dlerror());
    }
    return handle;
}

// Prints the message for a missing export itself, so callers only test for null. dlsym returns a
// bare address and nothing checks the cast, so Fn must match the real signature; callers take it
// from the header's declaration with decltype.
template <typename Fn> Fn find_export(void* library, const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!fn) {
        std::fprintf(stderr, "krvhost: the library has no export %s\n", name);
    }
    return fn;
}

// A target format the library does not list by name is not refused: the library hands the
// text itself to the filter as the format value. Says so, and which format that is.
void warn_about_format(const HostArguments& args, void* library) {
    // Looked up with dlsym and not find_export, because a conversion does not need this export: if
    // it is absent, the check is skipped without a message.
    auto info = reinterpret_cast<decltype(&KRVGetInfo)>(dlsym(library, "KRVGetInfo"));
    if (!args.has_format || args.format.empty() || !info) {
        return;
    }
    auto text = [&](int32_t type, intptr_t value) {
        char buffer[256] = {};
        intptr_t length = info(type, value, buffer);
        return length > 0 ? std::string(buffer, std::strlen(buffer)) : std::string();
    };
    const intptr_t count = info(1, 0, nullptr);
    std::string names;
    std::string same_value;
    // An exact name match ends the check silently. Otherwise names grows into a quoted list such
    // as "A", "B", and same_value keeps the first format whose value equals the text, so a user
    // who typed a value learns which format it belongs to.
    for (intptr_t i = 0; i < count; ++i) {
        const std::string name = text(3, i);
        if (name == args.format) {
            return;
        }
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
        if (same_value.empty() && text(4, i) == args.format) {
            same_value = name;
        }
    }
    std::string uses = same_value.empty()
                           ? "which is the value of none of its formats"
                           : "which is the value of its format \"" + same_value + "\"";
    std::fprintf(stderr,
                 "krvhost: warning: the library lists no format named \"%s\" (names are "
                 "compared with case; it lists %s); it will use \"%s\" itself as the format "
                 "value, %s\n",
                 args.format.c_str(), names.empty() ? "none" : names.c_str(), args.format.c_str(),
                 uses.c_str());
}

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path) {
    // out.x gives ".", a/b/out.x gives "a/b" and /out.x gives "/". The last is a case of its own
    // because its slash is at 0, where substr(0, 0) would be empty.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Says beforehand which of the two files a conversion would fail to open (code 1 does not
// tell): an input that cannot be read, an output that cannot be written.
void check_paths(const HostArguments& args) {
    if (!args.input.empty() && access(args.input.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "krvhost: the input %s cannot be read: %s\n", args.input.c_str(),
                     std::strerror(errno));
    }
    struct stat st {};
    const bool exists = stat(args.output.c_str(), &st) == 0;
    // An existing file must itself be writable, while a new one needs a writable directory: for a
    // new out/x.txt the test is made on out, and the message names that directory too. The checks
    // only print; the conversion is tried all the same.
    const std::string place = exists ? args.output : directory_of(args.output);
    if (exists && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "krvhost: the output %s is a directory\n", args.output.c_str());
    } else if (access(place.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "krvhost: the output %s cannot be written: %s%s\n",
                     args.output.c_str(), exists ? "" : (place + ": ").c_str(),
                     std::strerror(errno));
    }
}

// A one-shot conversion: the conversion code, or kHostFailure.
int run_one_shot(const HostArguments& args, void* library, int* code) {
    // Two results are kept apart: the return value says whether the library could be called at
    // all, and *code is what it answered. *code is written only when the return value is 0.
    auto convert = find_export<decltype(&KRVto)>(library, "KRVto");
    if (!convert) {
        return kHostFailure;
    }
    warn_about_format(args, library);
    check_paths(args);
    // The array is closed by a null pointer, which is pushed even when there are no options. The
    // other pointers lead into args.options, which must not change until the call is over.
    std::vector<const char*> options;
    for (const std::string& o : args.options) {
        options.push_back(o.c_str());
    }
    options.push_back(nullptr);
    *code = convert(args.input.c_str(), args.output.c_str(),
                    args.has_format ? args.format.c_str() : nullptr, options.data(),
                    reinterpret_cast<KrvFn>(show_progress));
    end_progress();
    return 0;
}

// A push conversion of the file INPUT in blocks of the given size: 0, or kHostFailure.
int run_push(const HostArguments& args, void* library) {
    auto start = find_export<decltype(&StartKRVConverter)>(library, "StartKRVConverter");
    auto put = find_export<decltype(&PutKRVTempBlock)>(library, "PutKRVTempBlock");
    auto stop = find_export<decltype(&StopKRVConverter)>(library, "StopKRVConverter");
    if (!start || !put || !stop) {
        return kHostFailure;
    }
    warn_about_format(args, library);
    std::ifstream in(args.input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "krvhost: cannot read %s\n", args.input.c_str());
        return kHostFailure;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<const char*> options;
    for (const std::string& o : args.options) {
        options.push_back(o.c_str());
    }
    options.push_back(nullptr);
    // The data comes from the puts, so the conversion is given no intermediate name.
    intptr_t session =
        start("", args.output.c_str(), args.has_format ? args.format.c_str() : nullptr,
              options.data(), nullptr);
    if (session == 0) {
        std::fprintf(stderr, "krvhost: the push conversion could not be started\n");
        return kHostFailure;
    }
    const auto size = static_cast<std::size_t>(args.block_size);
    std::size_t puts = 0;
    // With 10 bytes and a block size of 4 the puts start at 0, 4 and 8 and carry 4, 4 and 2 bytes,
    // so puts ends at 3. The length never exceeds block_size, an int, so the cast loses nothing.
    for (std::size_t at = 0; at < data.size(); at += size, ++puts) {
        put(data.data() + at, static_cast<int32_t>(std::min(size, data.size() - at)), session);
    }
    // This put marks the end of the data, so it comes after the last block and before stop. An
    // empty input skips the loop but still gets it; data.data() is a valid pointer even then.
    put(data.data(), 0, session);
    stop(session);
    std::printf("push conversion: %zu bytes in %zu blocks and the end, stopped\n", data.size(),
                puts);
    return 0;
}

// The information query: 0, or kHostFailure.
int run_info(void* library) {
    auto info = find_export<decltype(&KRVGetInfo)>(library, "KRVGetInfo");
    if (!info) {
        return kHostFailure;
    }
    // No answer is longer than 80 bytes with its NUL.
    auto text = [&](int32_t type, intptr_t value) {
        char buffer[256] = {};
        intptr_t length = info(type, value, buffer);
        return length > 0 ? std::string(buffer, std::strlen(buffer)) : std::string();
    };
    // The first argument selects the question: 1 is the number of formats; 3, 4 and 9 are a
    // format's name, value and extension by index from 0; 6 is the display name and 7 the flags. 1
    // and 7 answer through the return value, so they get no buffer.
    intptr_t count = info(1, 0, nullptr);
    std::printf("formats: %ld\n", static_cast<long>(count));
    for (intptr_t i = 0; i < count; ++i) {
        std::printf("format %ld: name \"%s\" value \"%s\" extension \"%s\"\n", static_cast<long>(i),
                    text(3, i).c_str(), text(4, i).c_str(), text(9, i).c_str());
    }
    const std::string display = text(6, 0);
    std::printf("display name: \"%s\" (%s)\n", display.c_str(),
                display.empty() ? "none: a host shows the format names instead"
                                : "the name a host shows for this filter");
    std::printf("flags: %ld (the filter's flag word from its resources, reported as it "
                "stands; krvhost does not act on it)\n",
                static_cast<long>(info(7, 0, nullptr)));
    return 0;
}

} // namespace

int run_model16(int argc, char** argv); // tools/krvhost16.cpp

int main(int argc, char** argv) {
    // --16 counts only as the first argument. Shifting argv by one puts it in the place of the
    // program name, which run_model16 skips because its loop starts at 1.
    if (argc > 1 && std::strcmp(argv[1], "--16") == 0) {
        return run_model16(argc - 1, argv + 1);
    }
    HostArguments args;
    std::string message;
    if (parse_command_line(argc, argv, args, message) != 0) {
        std::fprintf(stderr, "krvhost: %s (see krvhost --help)\n", message.c_str());
        return 64;
    }
    if (args.help) {
        print_usage(stdout);
        return 0;
    }
    g_progress.enabled = !args.quiet;
    g_progress.terminal = isatty(STDERR_FILENO) != 0;

    void* library = load_library(args.library);
    if (!library) {
        return kHostFailure;
    }
    int code = 0;
    int failure = kHostFailure;
    switch (args.mode) {
    case HostMode::one_shot:
        failure = run_one_shot(args, library, &code);
        break;
    case HostMode::push:
        return run_push(args, library);
    case HostMode::info:
        return run_info(library);
    }
    // Only the one-shot path gets here, and code holds the library's answer only if failure is 0,
    // so this test must come before the code is printed.
    if (failure != 0) {
        return failure;
    }
    std::printf("conversion code %d: %s\n", code, code_meaning(code));
    // An exit status carries eight bits: -1 leaves as 255 and -2 as 254, that is 256 + code, while
    // 0 to 255 stay as they are.
    return code & 0xFF;
}
