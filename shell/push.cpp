// Push conversions: not built yet; every push export fails and the pushed virtual file
// has no data.
#include <cstdint>

#include "shell/shell.h"

int read_pushed_block(void*, std::int32_t) {
    return 0;
}

extern "C" {

__attribute__((visibility("default"))) intptr_t
StartKRVConverter(const char*, const char*, const char*, const char* const*, IfsTable) {
    return 0;
}

__attribute__((visibility("default"))) intptr_t
iStartKRVConverter(void*, const char*, const char*, const char*, const char* const*, IfsTable) {
    return 0;
}

__attribute__((visibility("default"))) int32_t PutKRVTempBlock(const void*, int32_t, intptr_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t iPutKRVTempBlock(void*, const void*, int32_t,
                                                                intptr_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t StopKRVConverter(intptr_t) {
    return 0;
}

__attribute__((visibility("default"))) int32_t iStopKRVConverter(void*, intptr_t) {
    return 0;
}
}
