// Small helpers the record converters share.
#pragma once

#include <cstdint>

#include "graphics/format.h"
#include "graphics/graphics_state.h"
#include "graphics/reader.h"

namespace convert_support {

// Sets the half of a GraphicsPoint a converter computes in (1 the reals, 0 the integers)
// for its duration; the client's choice comes back on every way out.
class RealOutputScope {
  public:
    explicit RealOutputScope(int value = 1) : saved_(reader_state().real_output) {
        reader_state().real_output = value;
    }
    ~RealOutputScope() { reader_state().real_output = saved_; }
    RealOutputScope(const RealOutputScope&) = delete;
    RealOutputScope& operator=(const RealOutputScope&) = delete;

  private:
    int saved_;
};

// Tells the point reader which record a converter reads and how many points it holds.
inline void describe_record(int code, std::int64_t length, int points) {
    ReaderState& r = reader_state();
    r.record_code = code;
    r.record_length = length;
    r.points_in_record = points;
    r.points_read = 0;
}

// Bytes of one point in the picture's number format.
inline int point_size() {
    return point_size_of(reader_state().number_format);
}

// A point given by its real fields, as the writers take it under real_output 1.
inline GraphicsPoint real_point(double x, double y) {
    GraphicsPoint p;
    p.real_x = x;
    p.real_y = y;
    return p;
}

} // namespace convert_support
