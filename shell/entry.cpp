// The one-shot exports, the conversion entry they all reach, the ArgumentVector, the error
// return and the exits.
#include <atomic>
#include <cstring>
#include <new>

#include "runtime/gfx_files.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// Set by the first conversion of the process and never cleared: every later conversion
// goes to the helper program.
std::atomic<int> g_busy{0};

// Host options past the twenty-fifth are ignored without an error.
constexpr int kMaxHostOptions = 25;
// With its terminator this takes six bytes. It overwrites an option that contains "subdisp" and so
// holds at least eight bytes, which means it always fits in place.
constexpr const char kIgnoredOption[] = "//***";

// The first table entry with exactly this name gives "/V" plus its value. A name the table lacks
// is passed on as given, so "12" becomes "/V12" when no entry has that name. An empty name without
// a match keeps "/V0".
void set_format_slot(ArgumentVector& args, const char* format) {
    FormatTable table;
    load_format_table(table);
    args.format_slot = "/V0";
    bool matched = false;
    for (int i = 0; i < table.count; ++i) {
        if (table.formats[i].name == format) {
            args.format_slot = "/V";
            args.format_slot += table.formats[i].value;
            matched = true;
            break;
        }
    }
    free_format_table(table);
    if (!matched && *format) {
        args.format_slot = "/V";
        args.format_slot += format;
    }
}

// Replaces the table left by an earlier call. Copying stops at the first null entry, so callbacks
// behind a gap are not taken. ifs_set becomes true only once a callback has been copied; an empty
// table therefore counts as none, and the file layer may use its backend.
void copy_ifs_table(IfsTable ifs) {
    FileState& files = ds().files;
    files.ifs = {};
    files.ifs_set = false;
    if (!ifs) {
        return;
    }
    for (std::size_t i = 0; i < files.ifs.size() && ifs[i]; ++i) {
        files.ifs[i] = ifs[i];
        files.ifs_set = true;
    }
}

} // namespace

// The atomic exchange lets exactly one caller see 0, even when several threads enter together. The
// claim is kept whether or not that caller's conversion succeeds.
int claim_filter_instance() {
    return g_busy.exchange(1) == 0 ? 1 : 0;
}

// Builds argv in a fixed order: empty slot, output, format, binary, the intermediate name if there
// is one, then the host options. With an input and two options, the options sit at 5 and 6, argc
// is 7 and argv[7] is null. On an error return the arguments are back at their defaults.
int build_filter_arguments(const char* input, const char* output, const char* format,
                           const char* const* options, KrvFn progress, IfsTable ifs,
                           KrvHostAllocFn allocator, void* context) {
    reset_file_registry();
    ShellState& shell = ds().shell;
    shell.allocator = allocator;
    shell.context = context;
    shell.progress = progress;
    copy_ifs_table(ifs);

    ArgumentVector& args = shell.arguments;
    args = ArgumentVector();
    if (!output) {
        return RC_CANNOT_OPEN;
    }
    args.output_slot = output;
    if (input && *input) {
        // Appended rather than assigned, so any text a fresh slot starts with stays in front of
        // the name.
        args.intermediate_slot += input;
        args.intermediate_used = true;
    }
    set_format_slot(args, format ? format : "");

    // These pointers lead into the slot strings' own buffers, so the slots must be complete before
    // this line. Changing one later could leave argv with a stale pointer.
    args.argv = {args.empty_slot.data(), args.output_slot.data(), args.format_slot.data(),
                 args.binary_slot.data()};
    if (args.intermediate_used) {
        args.argv.push_back(args.intermediate_slot.data());
    }
    const std::size_t first_option = args.argv.size();
    for (int copied = 0; copied < kMaxHostOptions && options && options[copied]; ++copied) {
        std::size_t length = std::strlen(options[copied]);
        auto* copy = static_cast<char*>(mem_alloc(length + 2));
        if (!copy) {
            // Dropping an option (DT, say) would change what the conversion does.
            args = ArgumentVector();
            // The copies made so far are not freed here: run_conversion calls finish_conversion,
            // and with it mem_free_all, on this path too.
            return RC_NO_MEMORY;
        }
        std::memcpy(copy, options[copied], length + 1);
        args.argv.push_back(copy);
    }
    // Taken before the closing null is added, so argc counts real arguments only.
    args.argc = static_cast<int>(args.argv.size());
    args.argv.push_back(nullptr);

    // A "subdisp" option is neutralised; only host options are looked at, never the
    // intermediate name.
    for (std::size_t i = first_option; i < static_cast<std::size_t>(args.argc); ++i) {
        if (find_text_nocase(args.argv[i], "subdisp")) {
            std::memcpy(args.argv[i], kIgnoredOption, sizeof kIgnoredOption);
            break;
        }
    }
    return RC_OK;
}

namespace {

// Memory that ran out anywhere below the entry ends the conversion with 8 through the
// error exit a failure of the filter's own files takes, so that no empty or half-written
// output survives it: a filter in output-deletion mode 2 through abort_with_error, every
// other (the graphics filter, or any filter before it has started progress) through
// fail_conversion, which closes the files and deletes the output it was writing.
int end_for_exhausted_memory() noexcept {
    // abort_with_error reports by throwing ConversionExit, which is turned into a return value
    // here. Any other exception is swallowed and RC_NO_MEMORY returned, because nothing may leave
    // a noexcept function.
    try {
        if (ds().progress.output_deletion_mode == 2) {
            abort_with_error(RC_NO_MEMORY);
        }
        fail_conversion(RC_NO_MEMORY);
    } catch (const ConversionExit& exit) {
        return exit.code;
    } catch (...) {
    }
    return RC_NO_MEMORY;
}

} // namespace

// Folds the filter's ways of ending into one code. A plain return of 0 and exit_conversion(0) both
// arrive as RC_DONE_TOKEN, which the last line turns into RC_OK. Exceptions other than the two
// caught here go on to run_conversion.
int run_filter_main() {
    ArgumentVector& args = ds().shell.arguments;
    int code;
    try {
        int result = kBuildProfile.filter_main(args.argc, args.argv.data());
        code = result == 0 ? RC_DONE_TOKEN : result;
    } catch (const ConversionExit& exit) {
        code = exit.code;
    } catch (const std::bad_alloc&) {
        code = end_for_exhausted_memory();
    }
    return code == RC_DONE_TOKEN ? RC_OK : code;
}

void release_runtime() {
    vstream_delete_all();
}

// Virtual streams go first, then files, then the heap. The option strings in argv came from
// mem_alloc, so the arguments must not be read after this.
void finish_conversion() {
    release_runtime();
    close_all_files();
    mem_free_all();
}

void set_progress_bridge(std::int32_t (*bridge)(std::int32_t percent)) {
    ds().shell.progress_bridge = bridge;
}

// Only the pointer is stored, so the table must outlive its use. build_filter_arguments leaves it
// alone, and the file layer passes over it while ifs_set is true.
void set_file_backend(const FileBackend* backend) {
    ds().files.backend = backend;
}

KrvFn host_progress_callback() {
    return ds().shell.progress;
}

// Null when the export took no context; the file layer then calls host callbacks without a leading
// context argument.
void* host_context() {
    return ds().shell.context;
}

// Call this only from inside a catch block: the bare throw rethrows the exception being handled,
// and with none active it would terminate the process.
int code_of_current_exception() noexcept {
    try {
        throw;
    } catch (const ConversionExit& exit) {
        return exit.code == RC_DONE_TOKEN ? RC_OK : exit.code;
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    } catch (...) {
        return RC_READ_ERROR;
    }
}

// The first caller converts in this process, later ones through the helper. The unnamed pointer is
// ignored, and the allocator is not handed to the helper.
int convert_entry(const char* input, const char* output, const char* format,
                  const char* const* options, KrvFn progress, IfsTable ifs, const void*,
                  KrvHostAllocFn allocator, void* context) {
    if (!claim_filter_instance()) {
        return convert_through_helper(input, output, format, options, progress, ifs, context);
    }
    return run_conversion(input, output, format, options, progress, ifs, allocator, context);
}

// finish_conversion runs whatever happened before it, including a failed argument build.
int run_conversion(const char* input, const char* output, const char* format,
                   const char* const* options, KrvFn progress, IfsTable ifs,
                   KrvHostAllocFn allocator, void* context) noexcept {
    int code;
    try {
        code = build_filter_arguments(input, output, format, options, progress, ifs, allocator,
                                      context);
        if (code == RC_OK) {
            code = run_filter_main();
        }
    } catch (...) {
        code = code_of_current_exception();
    }
    try {
        finish_conversion();
    } catch (...) {
        // The first error wins: a failure during cleanup is reported only if the conversion itself
        // succeeded.
        if (code == RC_OK) {
            code = code_of_current_exception();
        }
    }
    return code;
}

// Unwinds to run_filter_main instead of ending the host's process. Code 0 travels as RC_DONE_TOKEN
// and comes out as RC_OK.
[[noreturn]] void exit_conversion(int code) {
    release_runtime();
    throw ConversionExit{code == 0 ? RC_DONE_TOKEN : code};
}

// Returns to the caller for the two codes tested first, so code after a call must be ready to go
// on. For other codes it cleans up and throws.
void abort_with_error(int code) {
    if (code == RC_INPUT_ENDED || code == RC_SOFT_WARNING) {
        return;
    }
    DataSegment& state = ds();
    vstream_delete_all();
    // Both files are closed before the deletions below, since some systems refuse to delete an
    // open file. Setting the handle to -1 keeps a later pass from closing a reused number.
    for (int* handle : {&state.stream.input_handle, &state.stream.output_handle}) {
        if (*handle != -1) {
            file_close(*handle);
            *handle = -1;
        }
    }
    // file_delete itself decides whether the intermediate file may go; it keeps a pushed one, or
    // one whose delete_intermediate is 0.
    file_delete(state.options.intermediate_name.c_str());
    // argc above 1 means argv was built, so output_slot holds the host's output name.
    if (state.progress.output_deletion_mode == 2 && state.shell.arguments.argc > 1) {
        file_delete(state.shell.arguments.output_slot.c_str());
    }
    throw ConversionExit{code == 0 ? RC_DONE_TOKEN : code};
}

// ---------------------------------------------------------------------------------------
// Exports. None lets an exception through to the host.

KRV_EXPORT int32_t kvnt(const char* input, const char* output, const char* format, const void*,
                        KrvFn progress) {
    try {
        return convert_entry(input, output, format, nullptr, progress, nullptr, nullptr, nullptr,
                             nullptr);
    } catch (...) {
        return code_of_current_exception();
    }
}

// The allocator takes effect only when the conversion runs in this process.
KRV_EXPORT int32_t KRVTOEMalloc(const char* input, const char* output, const char* format,
                                const void*, KrvFn progress, KrvHostAllocFn allocator) {
    try {
        return convert_entry(input, output, format, nullptr, progress, nullptr, nullptr, allocator,
                             nullptr);
    } catch (...) {
        return code_of_current_exception();
    }
}

KRV_EXPORT int32_t KRVto(const char* input, const char* output, const char* format,
                         const char* const* options, KrvFn progress) {
    try {
        return convert_entry(input, output, format, options, progress, nullptr, nullptr, nullptr,
                             nullptr);
    } catch (...) {
        return code_of_current_exception();
    }
}

KRV_EXPORT int32_t iKRVto(void* context, const char* input, const char* output, const char* format,
                          const char* const* options, KrvFn progress) {
    try {
        return convert_entry(input, output, format, options, progress, nullptr, nullptr, nullptr,
                             context);
    } catch (...) {
        return code_of_current_exception();
    }
}

KRV_EXPORT int32_t KRVtoIFS(const char* input, const char* output, const char* format,
                            const char* const* options, KrvFn progress, IfsTable ifs) {
    try {
        return convert_entry(input, output, format, options, progress, ifs, nullptr, nullptr,
                             nullptr);
    } catch (...) {
        return code_of_current_exception();
    }
}

KRV_EXPORT int32_t iKRVtoIFS(void* context, const char* input, const char* output,
                             const char* format, const char* const* options, KrvFn progress,
                             IfsTable ifs) {
    try {
        return convert_entry(input, output, format, options, progress, ifs, nullptr, nullptr,
                             context);
    } catch (...) {
        return code_of_current_exception();
    }
}

// The spare argument is passed along, but convert_entry does not use it.
KRV_EXPORT int32_t FilterTo(const char* input, const char* output, const char* format,
                            const char* const* options, KrvFn progress, IfsTable ifs,
                            const void* spare) {
    try {
        return convert_entry(input, output, format, options, progress, ifs, spare, nullptr,
                             nullptr);
    } catch (...) {
        return code_of_current_exception();
    }
}

// The exit procedure of 16-bit Windows libraries, where 1 means success.
KRV_EXPORT int32_t WEP(int32_t) {
    return 1;
}

// The Filter API does nothing in this hosting model.
KRV_EXPORT int32_t FilterGetDescriptor(void*) {
    return 0;
}

KRV_EXPORT int32_t FilterCleanup(void*) {
    return 0;
}

KRV_EXPORT int32_t FilterRun(void*, const char*, const char*) {
    return 0;
}
