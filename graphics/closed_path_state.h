// Module state of the closed-path collection of the record converters.
#pragma once

#include <cstdint>

struct ClosedPathState {
    // Set while the members of a closed path are being collected.
    int path_collecting = 0;
    // Closed paths begun inside the one being collected and not yet ended: they join its
    // outline, as nested paths do for a client that takes them itself.
    std::int64_t path_nesting = 0;
    // Points in the record stream's path point store.
    std::int64_t path_point_count = 0;
    // Real x and y of the last point collected.
    double path_last_x = 0.0;
    double path_last_y = 0.0;
};

ClosedPathState& closed_path_state();
