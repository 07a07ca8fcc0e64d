// The graphics filter's buffered input and output files and its error exit.
#include "runtime/gfx_files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "runtime/gfx_files_state.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace {

GfxFileState& gf() {
    return gfx_file_state();
}

void delete_work_file() {
    GfxFileState& state = gf();
    if (!state.work_file_name.empty()) {
        file_delete(state.work_file_name.c_str());
        state.work_file_name.clear();
    }
}

// Closes the input and the output and deletes the work file and the output (by the name
// given when no copy of it could be kept), then ends the conversion.
[[noreturn]] void fail_with_output_name(int code, const char* output_name) {
    GfxFileState& state = gf();
    close_input_file();
    delete_work_file();
    if (state.output_handle != -1) {
        // What is still buffered is not written.
        state.output.discard();
        file_close(state.output_handle);
        state.output_handle = -1;
        if (output_name != nullptr && output_name[0] != '\0') {
            file_delete(output_name);
        }
    }
    state.output_name.clear();
    exit_conversion(code);
}

} // namespace

int open_input_file(const char* name) {
    GfxFileState& state = gf();
    state.input_index = 0;
    state.input_count = 0;
    state.input_base = 0;
    state.input_end = 0;
    progress_reset_byte_count();
    try {
        state.input_buffer.resize(GfxFileState::kInputBlock);
    } catch (const std::bad_alloc&) {
        fail_conversion(RC_NO_MEMORY);
    }
    state.input_handle = file_open(name, 1, 1);
    if (state.input_handle < 0) {
        state.input_handle = -1;
        fail_conversion(RC_CANNOT_OPEN);
    }
    return state.input_handle;
}

int open_output_file(const char* name) {
    GfxFileState& state = gf();
    // The name is kept first, so that a copy that finds no memory leaves no file behind.
    try {
        state.output_name = name;
    } catch (const std::bad_alloc&) {
        fail_conversion(RC_NO_MEMORY);
    }
    int handle;
    try {
        handle = file_open(name, 2, 2);
    } catch (const std::bad_alloc&) {
        // The file may have been created before the memory ran out; it goes as the output
        // of any failed conversion goes.
        file_delete(name);
        fail_conversion(RC_NO_MEMORY);
    }
    state.output_handle = handle < 0 ? -1 : handle;
    if (state.output_handle == -1) {
        fail_conversion(RC_CANNOT_OPEN);
    }
    try {
        state.output.open_file(state.output_handle, fail_conversion);
    } catch (const std::bad_alloc&) {
        fail_conversion(RC_NO_MEMORY);
    }
    return state.output_handle;
}

namespace {

// Reads the next block when the buffer is used up (or nothing was read yet); false when
// the input holds no more bytes.
bool input_available(GfxFileState& state) {
    if (state.input_index == 0 || state.input_index >= state.input_count) {
        int got = file_read(state.input_handle, state.input_buffer.data(),
                            static_cast<std::int32_t>(state.input_buffer.size()));
        // A failed read is the end of the input.
        if (got < 0) {
            got = 0;
        }
        state.input_base += state.input_index;
        state.input_count = got;
        state.input_end += got;
        state.input_index = 0;
    }
    return state.input_base + state.input_index < state.input_end;
}

} // namespace

int get_input_byte() {
    GfxFileState& state = gf();
    if (!input_available(state)) {
        return -1;
    }
    const int byte = state.input_buffer[state.input_index++];
    progress_count_byte();
    return byte;
}

int get_input_bytes(std::uint8_t* out, int count) {
    GfxFileState& state = gf();
    if (state.input_index > 0 && count <= state.input_count - state.input_index) {
        // All of it in the buffer: the common case of a field.
        std::memcpy(out, state.input_buffer.data() + state.input_index,
                    static_cast<std::size_t>(count));
        state.input_index += count;
        progress_count_bytes(static_cast<std::uint32_t>(count));
        return count;
    }
    int total = 0;
    while (total < count && input_available(state)) {
        const int n = std::min(count - total, state.input_count - state.input_index);
        std::memcpy(out + total, state.input_buffer.data() + state.input_index,
                    static_cast<std::size_t>(n));
        state.input_index += n;
        total += n;
    }
    progress_count_bytes(static_cast<std::uint32_t>(total));
    return total;
}

void put_output_byte(int byte) {
    gf().output.put(static_cast<std::uint8_t>(byte));
}

int flush_output_buffer() {
    gf().output.flush();
    return 0;
}

OutputSink& gfx_output_sink() {
    return gf().output;
}

std::int64_t tell_file(int handle) {
    const GfxFileState& state = gf();
    if (handle != -1 && handle == state.input_handle) {
        return state.input_base + state.input_index;
    }
    if (handle != -1 && handle == state.output_handle) {
        return state.output.position();
    }
    fail_conversion(RC_BAD_HANDLE);
}

std::int64_t seek_file(int handle, std::int64_t offset) {
    GfxFileState& state = gf();
    if (handle != -1 && handle == state.output_handle) {
        state.output.seek(offset);
        return state.output.position();
    }
    if (handle != -1 && handle == state.input_handle) {
        const std::int64_t position = file_seek(handle, offset, 0);
        if (position < 0) {
            fail_conversion(RC_READ_ERROR);
        }
        state.input_base = position;
        state.input_end = position;
        state.input_index = 0;
        state.input_count = 0;
        return position;
    }
    return -1;
}

void close_input_file() {
    GfxFileState& state = gf();
    if (state.input_handle != -1) {
        file_close(state.input_handle);
        state.input_handle = -1;
    }
}

void set_work_file_name(const char* name) {
    gf().work_file_name = name != nullptr ? name : "";
}

void close_files() {
    GfxFileState& state = gf();
    close_input_file();
    if (state.output_handle != -1) {
        state.output.close();
        file_close(state.output_handle);
        state.output_handle = -1;
    }
    state.output_name.clear();
    delete_work_file();
}

void fail_conversion(int code) {
    // Taken out of the state (no allocation on the way out); deleted by this copy.
    const std::string name = std::move(gf().output_name);
    fail_with_output_name(code, name.c_str());
}

int gfx_input_handle() {
    return gf().input_handle;
}

int gfx_output_handle() {
    return gf().output_handle;
}

const char* gfx_output_name() {
    return gf().output_name.c_str();
}
