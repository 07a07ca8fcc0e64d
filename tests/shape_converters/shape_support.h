// Shared helpers of the converter tests: files built with the test builder and read by
// the recording client, whose empty slots send records to the converters.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/identity_file.h"
#include "tests/support/recording_client.h"

namespace shapetest {

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::RecordBody;

struct XY {
    double x;
    double y;
};

// A picture at 72 units per inch over (0, 0)-(500, 300), in the number format, holding
// what add writes, then the end.
inline Bytes picture(int number_format, const std::function<void(GraphicsBuilder&)>& add) {
    GraphicsBuilder file = gfxtest::identity_file(number_format);
    add(file);
    file.end();
    return file.bytes();
}

inline RecordBody points_body(const GraphicsBuilder& file, const std::vector<XY>& points) {
    RecordBody body = file.body();
    for (const XY& p : points) {
        body.point(p.x, p.y);
    }
    return body;
}

inline RecordBody counted_points_body(const GraphicsBuilder& file, const std::vector<XY>& points,
                                      int count = -1) {
    RecordBody body = file.body();
    body.u16(count < 0 ? static_cast<unsigned>(points.size()) : static_cast<unsigned>(count));
    for (const XY& p : points) {
        body.point(p.x, p.y);
    }
    return body;
}

// The points a record handed its callback, in file units.
inline std::vector<XY> raw_points(const gfxtest::RecordedRecord& record) {
    std::vector<XY> out;
    for (const GraphicsPoint& p : record.raw_points) {
        out.push_back({p.real_x, p.real_y});
    }
    return out;
}

inline void expect_points(const std::vector<XY>& got, const std::vector<XY>& expected,
                          double tolerance = 1e-9) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].y, expected[i].y, tolerance) << "point " << i;
    }
}

} // namespace shapetest
