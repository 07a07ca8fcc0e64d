// Push conversions: not built yet; the pushed virtual file has no data.
#include <cstdint>

#include "shell/shell.h"

int read_pushed_block(void*, std::int32_t) {
    return 0;
}
