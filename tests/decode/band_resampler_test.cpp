#include "decode/band_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "decode/band_resampler_window.h"

namespace morvik::decode {
namespace {

constexpr double kOutRate = 6000.0, kCentreHz = 1700.0;

// A complex band tone through the resampler at the rates the front end hands it (44.1 kHz's
// family, 8 and 16 kHz, 9600 Hz, 11,025 Hz), blocks of any length: output m is the tone at input
// instant m x (in / out), once the 12-tap window has filled. Every output's amplitude within 0.04
// dB over the picture's tones (1100..2300 Hz) and 0.15 dB at the band's edges; its phase within
// 0.002 rad, so no delay (0.12 us at 2700 Hz).
TEST(BandResampler, ToneAmplitudeAndDelayAtEveryRate) {
  struct Tone {
    double hz, max_db;
  };
  const Tone tones[] = {{700, 0.15}, {1100, 0.04}, {1700, 0.04}, {2300, 0.04}, {2700, 0.15}};
  for (const double in_rate : {7350.0, 8000.0, 9600.0, 11025.0}) {
    for (const Tone& tone : tones) {
      SCOPED_TRACE(testing::Message() << tone.hz << " Hz at " << in_rate << " Hz");
      constexpr float kAmplitude = 0.5f;
      BandResampler r(in_rate, kOutRate, kCentreHz);
      std::vector<std::complex<float>> in(static_cast<std::size_t>(in_rate)), out;
      for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = std::polar(kAmplitude, static_cast<float>(2 * M_PI * tone.hz * static_cast<double>(n) / in_rate));
      for (std::size_t at = 0, n = 1; at < in.size(); at += n, n = n * 7 % 1000 + 1)
        r.Process(in.data() + at, std::min(n, in.size() - at), out);
      ASSERT_GT(out.size(), static_cast<std::size_t>(0.99 * kOutRate));
      double worst_db = 0, worst_rad = 0;
      for (std::size_t m = 20; m < out.size(); ++m) {
        const std::complex<double> want = std::polar(1.0, 2 * M_PI * tone.hz * static_cast<double>(m) / kOutRate);
        const std::complex<double> got(out[m].real() / kAmplitude, out[m].imag() / kAmplitude);
        worst_db = std::max(worst_db, std::abs(20 * std::log10(std::abs(got))));
        worst_rad = std::max(worst_rad, std::abs(std::arg(got / want)));
      }
      EXPECT_LT(worst_db, tone.max_db);
      EXPECT_LT(worst_rad, 0.002);
    }
  }
}

// The window the build worked out is the library's, weight for weight.
TEST(BandResampler, BuiltWindowIsTheLibrarys) {
  for (int p = 0; p < kBandResamplerPhases; ++p)
    for (int k = 0; k < kBandResamplerTaps; ++k)
      ASSERT_EQ(kBandResamplerWindow[p * kBandResamplerTaps + k], ComputeBandResamplerWindow(p, k)) << p << " " << k;
}

}  // namespace
}  // namespace morvik::decode
