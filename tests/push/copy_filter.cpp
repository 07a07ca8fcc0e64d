/*
 * Copies the intermediate file to the output block by block, stopping when a read returns 0. The
 * options are parsed first, and the resulting intermediate name is stored in the shared ds() state
 * before any file is opened. Progress goes to the callback and context also held in ds(), so an
 * answer of -1 leaves through exit_conversion rather than through a return code of the copy loop.
 */
#include "tests/push/copy_filter.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// Text that does not parse, or overflows int, leaves 0: READ= then fails the read_size check,
// while EXTRA= adds no reads.
int number_after(std::string_view text, std::size_t prefix) {
    int value = 0;
    std::from_chars(text.data() + prefix, text.data() + text.size(), value);
    return value;
}

void report(std::uint64_t done, std::uint32_t size) {
    KrvFn progress = ds().shell.progress;
    if (!progress || size == 0) {
        return;
    }
    // The 64-bit product cannot wrap for large inputs; 1000 of 5000 bytes gives 100000 / 5000 =
    // 20.
    auto percent = static_cast<std::int32_t>(done * 100 / size);
    void* context = ds().shell.context;
    // A non-null context selects the two-argument callback signature, so the host must supply a
    // function that matches.
    std::int32_t answer = context ? reinterpret_cast<KrvProgressCtxFn>(progress)(context, percent)
                                  : reinterpret_cast<KrvProgressFn>(progress)(percent);
    if (answer == -1) {
        exit_conversion(RC_CANCELLED);
    }
}

void log_read(int log, int count) {
    if (log >= 0) {
        std::string line = std::to_string(count) + "\n";
        file_write(log, line.data(), static_cast<std::int32_t>(line.size()));
    }
}

} // namespace

int copy_filter_main(int argc, char** argv) {
    std::string output = argv[1];
    std::string intermediate = "kvn99int.tmp";
    std::string log_name;
    int read_size = 4096;
    int extra_reads = 0;
    bool progress = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option.starts_with("/T=")) {
            intermediate = option.substr(3);
        } else if (option.starts_with("READ=")) {
            read_size = number_after(option, 5);
        } else if (option.starts_with("EXTRA=")) {
            extra_reads = number_after(option, 6);
        } else if (option == "PROGRESS") {
            progress = true;
        } else if (option.starts_with("LOG=")) {
            log_name = option.substr(4);
        }
    }
    // What the option parser would record: the virtual-file test compares with it.
    ds().options.intermediate_name = intermediate;
    // Serves only as the divisor for the percentage; the copy itself does not rely on it.
    std::uint32_t size = file_size(intermediate.c_str());
    int input = file_open(intermediate.c_str(), 1, 1);
    int out = file_open(output.c_str(), 2, 2);
    int log = log_name.empty() ? -1 : file_open(log_name.c_str(), 2, 2);
    if (input < 0 || out < 0 || read_size <= 0) {
        return RC_CANNOT_OPEN;
    }
    std::vector<char> buffer(static_cast<std::size_t>(read_size));
    std::uint64_t done = 0;
    for (;;) {
        int n = file_read(input, buffer.data(), read_size);
        // Logged before the checks, so the closing 0 and a negative result are recorded too.
        log_read(log, n);
        if (n < 0) {
            return RC_READ_ERROR;
        }
        if (n == 0) {
            break;
        }
        if (file_write(out, buffer.data(), n) != n) {
            return RC_WRITE_ERROR;
        }
        done += static_cast<std::uint64_t>(n);
        if (progress) {
            report(done, size);
        }
    }
    // End of input must be repeatable: even a positive count here is a read error.
    for (int i = 0; i < extra_reads; ++i) {
        int n = file_read(input, buffer.data(), read_size);
        log_read(log, n);
        if (n != 0) {
            return RC_READ_ERROR;
        }
    }
    file_close(input);
    file_close(out);
    if (log >= 0) {
        file_close(log);
    }
    return RC_OK;
}
