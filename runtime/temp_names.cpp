// Unique names for work files: "QZ", six digits and ".TMP" in the directory of a given
// path, each claimed by creating the file.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

// A directory where nothing can be created must end the conversion, not spin for ever.
constexpr int kMaxTries = 10000;

} // namespace

std::uint32_t temp_name_seed(const unsigned char stamp[8]) {
    return std::uint32_t{stamp[4]} * 65536u + std::uint32_t{stamp[5]} * 256u + stamp[6];
}

int make_temp_file_name(const char* path, std::string& name) {
    TempNameState& state = temp_name_state();
    if (state.counter == 0) {
        unsigned char stamp[8] = {};
        get_time_stamp_bytes(stamp);
        state.counter = temp_name_seed(stamp);
    }
    name.assign(path != nullptr ? path : "");
    const std::size_t cut = name.find_last_of("\\/:");
    name.resize(cut == std::string::npos ? 0 : cut + 1);
    name += "QZ";
    const std::size_t prefix = name.size();
    for (int tries = 0; tries < kMaxTries; ++tries) {
        const std::uint32_t value = state.counter++;
        std::uint32_t digits = value % 1000000u;
        name.resize(prefix);
        char text[7] = {};
        for (int i = 5; i >= 0; --i) {
            text[i] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        name.append(text, 6);
        name += ".TMP";
        if (name == option_record().intermediate_name) {
            continue;
        }
        // A name that is taken or cannot be created: try the next number.
        const int handle = file_create_exclusive(name.c_str());
        if (handle < 0) {
            continue;
        }
        file_close(handle);
        return 0;
    }
    name.resize(prefix);
    abort_with_error(RC_WORK_FILE);
    return 0;
}
