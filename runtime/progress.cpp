// Progress: a percentage in steps of 2, driven by the bytes the input readers hand out;
// the host's callback can cancel the conversion by answering -1.
#include <algorithm>
#include <cstdint>

#include "runtime/gfx_files_state.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// Turns counts of input bytes into percentages for the host. progress_init sets the bytes per step
// to a hundredth of the input, the counting functions tick once per full step, and every second
// tick adds 2 percent and reports it. A report flushes the output, calls the host and aborts on
// -1, so a call that counts bytes may not return. This bit, which the N option sets, stops the
// ticks and the first and closing reports.
constexpr unsigned kOptionNoProgress = 0x80;

bool progress_off() {
    return (option_record().flags & kOptionNoProgress) != 0;
}

} // namespace

void progress_init(std::uint32_t input_size, unsigned, int output_deletion_mode) {
    ProgressState& progress = progress_state();
    progress.output_deletion_mode = output_deletion_mode;
    progress.byte_count = 0;
    progress.steps = 0;
    progress.bytes_per_step = input_size / 100;
    // Inputs under 100 bytes would give a step of zero; with 1, a 30-byte input reaches 30 percent
    // and progress_done supplies the rest.
    if (progress.bytes_per_step == 0) {
        progress.bytes_per_step = 1;
    }
    if (!progress_off()) {
        progress_start();
    }
}

void progress_start() {
    progress_state().percent = 0;
    report_progress();
}

void progress_tick() {
    ProgressState& progress = progress_state();
    if (progress.steps < 100 && !progress_off()) {
        ++progress.steps;
        if (progress.steps % 2 == 0) {
            progress_step();
        }
    }
}

void progress_step() {
    ProgressState& progress = progress_state();
    // Counting stops at 98, leaving 100 to progress_finish: the fiftieth call, at tick 100,
    // reports nothing.
    if (progress.percent < 98) {
        progress.percent += 2;
        report_progress();
    }
}

void progress_done() {
    if (progress_off()) {
        return;
    }
    ProgressState& progress = progress_state();
    // Runs the ticks the input did not supply, so the host still sees each value: from 30 percent
    // it gets 32, 34 and so on.
    while (progress.steps <= 99) {
        ++progress.steps;
        if (progress.steps % 2 == 0) {
            progress_step();
        }
    }
    progress_finish();
}

void progress_finish() {
    ProgressState& progress = progress_state();
    while (progress.percent < 100) {
        progress.percent += 2;
        report_progress();
    }
}

void report_progress() {
    const ShellState& shell = ds().shell;
    if (shell.progress == nullptr && shell.progress_bridge == nullptr) {
        return;
    }
    // What the host is told is done is in the output file: a cancelled conversion keeps
    // it, however large the output buffer.
    gfx_file_state().output.flush();
    const std::int32_t percent = progress_state().percent;
    std::int32_t answer;
    // The bridge takes precedence. When it is null, the early return above guarantees that
    // progress is set, and the context decides which signature it is called with.
    if (shell.progress_bridge != nullptr) {
        answer = shell.progress_bridge(percent);
    } else if (shell.context != nullptr) {
        answer = reinterpret_cast<KrvProgressCtxFn>(shell.progress)(shell.context, percent);
    } else {
        answer = reinterpret_cast<KrvProgressFn>(shell.progress)(percent);
    }
    if (answer == -1) {
        abort_with_error(RC_CANCELLED);
    }
}

void progress_count_byte() {
    ProgressState& progress = progress_state();
    if (++progress.byte_count >= progress.bytes_per_step) {
        progress.byte_count = 0;
        progress_tick();
    }
}

void progress_count_bytes(std::uint32_t count) {
    ProgressState& progress = progress_state();
    // Added in 64 bits so that a large count cannot wrap and look like less than a step.
    if (progress.byte_count + std::uint64_t{count} < progress.bytes_per_step) {
        progress.byte_count += count; // no step reached
        return;
    }
    // With 50 bytes per step and 30 counted, 130 more are taken as 20, 50, 50 and 10: three ticks,
    // with 10 left over.
    while (count > 0) {
        // The fallback of 1 avoids a wrapping subtraction and keeps the loop moving if the count
        // already fills a step.
        const std::uint32_t room = progress.byte_count < progress.bytes_per_step
                                       ? progress.bytes_per_step - progress.byte_count
                                       : 1;
        const std::uint32_t n = std::min(count, room);
        progress.byte_count += n;
        count -= n;
        if (progress.byte_count >= progress.bytes_per_step) {
            progress.byte_count = 0;
            progress_tick();
        }
    }
}

// Drops only the partial step; ticks and percentage stay.
void progress_reset_byte_count() {
    progress_state().byte_count = 0;
}
