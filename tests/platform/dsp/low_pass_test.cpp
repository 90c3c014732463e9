// The demodulators' Kaiser low-pass gives liquid-dsp's taps bit for bit, over the lengths,
// cutoffs and stopbands the designs ask for and around them.
#include <gtest/gtest.h>

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include "platform/dsp/low_pass.h"

namespace morvik {
namespace {

TEST(KaiserLowPass, SameTapsAsTheLibrary) {
  for (std::size_t length = 3; length <= 401; length += (length < 40 ? 1 : 38))
    for (const float cutoff : {0.02f, 0.0625f, 0.1875f, 0.33f, 0.5f})
      for (const float stopband_db : {50.0f, 60.0f, 70.0f}) {
        std::vector<float> want(length);
        liquid_firdes_kaiser(static_cast<unsigned>(length), cutoff, stopband_db, 0.0f, want.data());
        const std::vector<float> got = KaiserLowPass(length, cutoff, stopband_db);
        ASSERT_EQ(got.size(), length);
        for (std::size_t i = 0; i < length; ++i)
          ASSERT_EQ(got[i], want[i]) << "length " << length << " cutoff " << cutoff << " stopband " << stopband_db
                                     << " tap " << i;
      }
}

}  // namespace
}  // namespace morvik
