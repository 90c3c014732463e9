#include "platform/dsp/fast_arg.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvik {
namespace {

TEST(FastArg, FollowsTheArctangent) {
  for (int i = -180; i <= 180; ++i)
    for (const double r : {1e-6, 1.0, 3e4}) {
      const double a = i * M_PI / 180.0 + 0.001;
      EXPECT_NEAR(FastArg(r * std::sin(a), r * std::cos(a)), std::atan2(std::sin(a), std::cos(a)), 1.2e-5) << i;
    }
  EXPECT_EQ(FastArg(0.0, 0.0), 0.0);
}

}  // namespace
}  // namespace morvik
