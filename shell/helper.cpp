// Helper delegation: not built yet, so every delegated conversion answers as if the
// helper program were missing.
#include "shell/shell.h"

int convert_through_helper(const char*, const char*, const char*, const char* const*, KrvFn,
                           IfsTable, void*) {
    return RC_HELPER_OR_MATH;
}
