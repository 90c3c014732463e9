#include "platform/dsp/float_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace morvik {
namespace {

float ByNthElement(std::vector<float> v, std::size_t k) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every rank of sets that share digits at each level (ties, zeros, values a bit apart, infinity),
// and of sets the bit patterns cannot order (NaN, negatives, -0), against nth_element.
TEST(KthSmallest, GivesWhatNthElementPutsThere) {
  std::mt19937 random(23);
  std::vector<std::vector<float>> sets = {{0.0f}, {3.0f, 3.0f, 3.0f}, {0.0f, 1e-40f, 1e-45f, 5.0f, 0.0f}};
  std::vector<float> close;
  for (int i = 0; i < 300; ++i) close.push_back(std::nextafter(1.0f, 2.0f) + static_cast<float>(i % 7) * 1e-7f);
  sets.push_back(close);
  std::uniform_real_distribution<float> share(0.0f, 1.0f);
  std::vector<float> spread;
  for (int i = 0; i < 2701; ++i) spread.push_back(i % 13 == 0 ? 0.0f : i % 101 == 0 ? std::numeric_limits<float>::infinity() : share(random) * std::pow(10.0f, static_cast<float>(i % 9 - 4)));
  sets.push_back(spread);
  std::vector<float> ties(2500, 0.25f);  // past the size where the bits are counted
  for (std::size_t i = 0; i < ties.size(); i += 3) ties[i] = i % 2 ? 0.0f : std::nextafter(0.25f, 1.0f);
  sets.push_back(ties);
  for (const float odd : {-1.0f, -0.0f, std::nanf("")}) {
    sets.push_back({0.5f, odd, 2.0f, 0.25f});
    std::vector<float> large = spread;
    large[1234] = odd;
    sets.push_back(large);
  }
  for (const auto& set : sets)
    for (std::size_t k = 0; k < set.size(); ++k) {
      std::vector<float> v = set;
      const float got = KthSmallest(v, k), want = ByNthElement(set, k);
      EXPECT_TRUE(SameBits(got, want) || (std::isnan(got) && std::isnan(want))) << "size " << set.size() << " k " << k << ": " << got << " vs " << want;
    }
}

}  // namespace
}  // namespace morvik
