#include <gtest/gtest.h>

#include "tallymere/core/datetime.hpp"

TEST(UtcNow, IsAfterTheYear2020AndHasValidNanos) {
    const auto now = tallymere::utc_now();
    EXPECT_GT(now.seconds, 1'577'836'800);
    EXPECT_LT(now.nanos, 1'000'000'000u);
}
