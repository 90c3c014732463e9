#include "platform/dsp/fast_arg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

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

// The block form must give FastArg's values bit for bit (the decoders' decisions rest on them):
// every octant and its edges, zeros of either sign, tiny and huge magnitudes, and a count that
// leaves a tail after the four-lane steps.
TEST(FastArg, BlockFormGivesTheSameBits) {
  std::vector<double> y, x;
  for (const double a : {0.0, -0.0, 1.0, -1.0, 1e-300, -3e-12, 7.5, 2.5e8})
    for (const double b : {0.0, -0.0, 1.0, -1.0, 2e-310, 4e-12, -7.5, -2.5e8}) y.push_back(a), x.push_back(b);
  std::mt19937_64 random(23);
  std::normal_distribution<double> normal(0.0, 1e3);
  for (int i = 0; i < 1001; ++i) y.push_back(normal(random)), x.push_back(normal(random));
  std::vector<double> out(y.size());
  FastArgs(y.data(), x.data(), y.size(), out.data());
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double want = FastArg(y[i], x[i]);
    EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << y[i] << ", " << x[i] << ": " << out[i] << " vs " << want;
  }
}

}  // namespace
}  // namespace morvik
