/*
 * Checks that DsScope redirects ds() and restores the earlier segment when it ends.
 */
#include <gtest/gtest.h>

#include "shell/data_segment.h"

TEST(DataSegment, ScopePointsAccessorAtInstance) {
    DataSegment fresh;
    DataSegment* library = &ds();
    {
        DsScope scope(fresh);
        EXPECT_EQ(&ds(), &fresh);
    }
    EXPECT_EQ(&ds(), library);
}
