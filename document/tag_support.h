// What the tag handlers share: the missing-parameter flag, column units, and how an engine
// status ends a handler.
#pragma once

#include <cstdint>

#include "document/reader_state.h"
#include "layout/layout.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

inline constexpr std::int32_t kTwipsPerColumn = 144;

inline void clear_missing() {
    doc_reader_state().parameter_missing = 0;
}

inline bool missing() {
    return doc_reader_state().parameter_missing != 0;
}

inline std::int32_t columns_to_twips(int columns) {
    return saturate_i32(std::int64_t{columns} * kTwipsPerColumn);
}

// A positive failure of the engine ends the conversion; a negative status is returned.
inline int engine_result(int status) {
    if (status > 0 && engine_failure(status)) {
        exit_conversion(status);
    }
    return status < 0 ? status : 0;
}
