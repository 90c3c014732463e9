#include "decode/fax_idle_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace morvik::decode {
namespace {

// The dark level judged from the cell's angle, as the search judges it where no shortcut applies.
bool DarkByAngle(std::complex<float> sum, double offset_hz) {
  return !((HzOfLag(std::complex<double>(sum)) - offset_hz - modes::kRadiofax.black_hz) / FaxVideoSpanHz() >= 0.4);
}

// Every direction, densest about the dark level's angle (1820 Hz plus the offset), at weak and
// strong cells and with the offsets a phasing may measure: the same judgement as the angle's.
TEST(FaxIdleSearch, DarkJudgesEveryCellAsItsAngleDoes) {
  const double level = 2.0 * M_PI * 1820.0 / kWorkingRateHz;
  for (const double offset : {0.0, 150.0, -150.0, 0.5}) {
    for (const float magnitude : {1e-6f, 0.3f, 200.0f}) {
      const auto check = [&](double angle) {
        const std::complex<float> sum = std::polar(magnitude, static_cast<float>(angle));
        ASSERT_EQ(FaxIdleSearch::Dark(sum, offset), DarkByAngle(sum, offset))
            << "angle " << angle << " magnitude " << magnitude << " offset " << offset;
      };
      for (int k = -2000; k <= 2000; ++k) check(M_PI * k / 2000.0);
      const double near = level + 2.0 * M_PI * offset / kWorkingRateHz;
      for (int k = -3000; k <= 3000; ++k) check(near + k * 1e-6);
    }
  }
  // Axes, zero and impossible sums.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::complex<float> sum : {std::complex<float>(0, 0), std::complex<float>(-1, 0), std::complex<float>(0, 1),
                                        std::complex<float>(-0.0f, 1), std::complex<float>(nan, 1),
                                        std::complex<float>(-1, nan), std::complex<float>(nan, nan)})
    EXPECT_EQ(FaxIdleSearch::Dark(sum, 0.0), DarkByAngle(sum, 0.0)) << sum;
}

}  // namespace
}  // namespace morvik::decode
