// The virtual-stream table limit of a deliverable: 500 streams, 600 in the PostScript
// filter's builds.
#include "tests/runtime/runtime_fixture.h"

#ifndef KRV_EXPECTED_STREAMS
#error "KRV_EXPECTED_STREAMS names the limit the profile under test gives"
#endif

namespace {

TEST(VStreamLimit, OneStreamMoreThanTheTableFails) {
    DataSegment fresh;
    DsScope scope(fresh);
    ASSERT_EQ(kBuildProfile.max_virtual_streams, KRV_EXPECTED_STREAMS);
    for (int i = 0; i < KRV_EXPECTED_STREAMS; ++i) {
        ASSERT_EQ(vstream_create(16), i);
    }
    EXPECT_EQ(vstream_create(16), -1);
    EXPECT_EQ(ds().vstreams.count, KRV_EXPECTED_STREAMS);
    // A freed slot is the lowest free one and is taken again.
    vstream_delete(7);
    EXPECT_EQ(vstream_create(16), 7);
    EXPECT_EQ(vstream_create(16), -1);
    vstream_delete_all();
    EXPECT_EQ(ds().vstreams.count, 0);
    EXPECT_EQ(vstream_create(16), 0);
    vstream_delete_all();
}

} // namespace
