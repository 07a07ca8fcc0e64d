// The test filter library's profile and its scripted filter main. The main writes its
// ArgumentVector to the output file, one slot a line, then runs the commands it finds
// among its options (each begins with '@', which the option parser ignores):
//   @return=N  return N at the end        @exit=N   exit_conversion (N) three calls deep
//   @abort=N   abort_with_error (N), then note "after abort N" in the output
//   @temp=P    create the work file P and close it (it stays registered)
//   @mode=N    the output-deletion mode   @input    open the intermediate file as the
//                                                   filter stream's input
//   @progress  report progress from 0 to 100
//   @throw=memory, @throw=other   throw std::bad_alloc, or another exception
// At its end the main deletes the intermediate file, as every filter main does.
#include <charconv>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

int number_after(const char* text) {
    int value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

void write_text(int handle, const std::string& text) {
    if (handle != -1) {
        file_write(handle, text.data(), static_cast<std::int32_t>(text.size()));
    }
}

[[noreturn]] void exit_at_depth(int depth, int code) {
    if (depth == 0) {
        exit_conversion(code);
    }
    std::string unwound(64, 'u'); // a frame with a destructor between the exit and the entry
    exit_at_depth(depth - 1, code);
}

int scripted_filter_main(int argc, char** argv) {
    parse_arguments(argc - 2, argv + 2);
    int output = file_open(argv[1], 2, 2);
    std::string record = "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) {
        record += std::string(argv[i]) + "\n";
    }
    write_text(output, record);

    int result = 0;
    for (int i = 2; i < argc; ++i) {
        const char* command = argv[i];
        if (std::strncmp(command, "@return=", 8) == 0) {
            result = number_after(command + 8);
        } else if (std::strncmp(command, "@exit=", 6) == 0) {
            exit_at_depth(3, number_after(command + 6));
        } else if (std::strncmp(command, "@abort=", 7) == 0) {
            abort_with_error(number_after(command + 7));
            write_text(output, "after abort " + std::string(command + 7) + "\n");
        } else if (std::strncmp(command, "@temp=", 6) == 0) {
            int work = file_open(command + 6, 2, 3);
            write_text(work, "work");
            file_close(work);
        } else if (std::strncmp(command, "@mode=", 6) == 0) {
            ds().progress.output_deletion_mode = number_after(command + 6);
        } else if (std::strcmp(command, "@throw=memory") == 0) {
            throw std::bad_alloc();
        } else if (std::strcmp(command, "@throw=other") == 0) {
            throw std::runtime_error("stray");
        } else if (std::strcmp(command, "@progress") == 0) {
            progress_init(100, 0, ds().progress.output_deletion_mode);
            progress_done();
        } else if (std::strcmp(command, "@input") == 0) {
            ds().stream.input_handle = file_open(ds().options.intermediate_name.c_str(), 1, 1);
        }
    }
    file_close(output);
    file_delete(ds().options.intermediate_name.c_str());
    return result;
}

} // namespace

// The graphics filter's string resources, so that the format lookup and the information
// query answer through this library as they do through QPX612T.
const StringResource kScriptedFilterResources[] = {
    {20, "Adobe PDF Graphics"},
    {21, "0"},
    {60, "PDF"},
    {98, "4"},
};

extern const BuildProfile kBuildProfile = {
    "KRVTEST", scripted_filter_main,     40,
    500,       kScriptedFilterResources, std::size(kScriptedFilterResources),
};
