#include "decode/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace morvik::decode {
namespace {

// `hz0` until `step_s`, then `hz1`; phase-continuous.
std::vector<float> Step(double rate, double hz0, double hz1, double step_s, double seconds, double amplitude = 0.5) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(phase));
    phase += 2 * M_PI * (static_cast<double>(i) / rate < step_s ? hz0 : hz1) / rate;
  }
  return x;
}

std::vector<BandSample> Feed(FrontEnd& fe, const std::vector<float>& x, std::size_t block = 1000) {
  std::vector<BandSample> out;
  for (std::size_t i = 0; i < x.size(); i += block) fe.Process(x.data() + i, std::min(block, x.size() - i), out);
  return out;
}

// Every rate the decoders accept gives the tone's frequency and amplitude at the working rate,
// and a frequency step shows at the instant the reported delay says.
TEST(FrontEnd, FrequencyAmplitudeAndDelayAtEveryRate) {
  for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
    SCOPED_TRACE(rate);
    FrontEnd fe(rate, 6);
    // After the running noise estimate has settled (a second).
    const double step_s = 1.2;
    const auto out = Feed(fe, Step(rate, 1200, 2200, step_s, 1.6), 777);
    ASSERT_NEAR(static_cast<double>(out.size()), 1.6 * kWorkingRateHz, 8);
    for (std::size_t i = 6000; i < 7000; i += 100) {
      EXPECT_NEAR(out[i].hz, 1200, 1.0);
      EXPECT_NEAR(std::abs(out[i].z), 0.5, 0.01);
    }
    for (std::size_t i = 7500; i < 9500; i += 100) EXPECT_NEAR(out[i].hz, 2200, 1.0);
    std::size_t cross = 6000;
    while (cross < out.size() && out[cross].hz < 1700) ++cross;
    const double seen_s = (cross - fe.HzDelaySamples()) / kWorkingRateHz - fe.BandDelaySeconds();
    EXPECT_NEAR(seen_s, step_s, 0.4e-3);
  }
}

// 4 kHz recordings cannot carry the top of the band but still go through.
TEST(FrontEnd, FourKilohertzInputRuns) {
  FrontEnd fe(4000, 1);
  const auto out = Feed(fe, Step(4000, 1500, 1500, 0, 1.0));
  EXPECT_NEAR(static_cast<double>(out.size()), kWorkingRateHz, 8);
  EXPECT_NEAR(out[3000].hz, 1500, 2.0);
}

TEST(FrontEnd, SnrMeterReadsNoiseInThreeKilohertz) {
  const double rate = 48000;
  std::mt19937 rng(5);
  for (double snr_db : {5.0, 10.0, 20.0}) {
    auto x = Step(rate, 1900, 1900, 0, 4.0);
    // Tone power 0.125; noise of that power less snr in 3 kHz, spread over rate / 2.
    const double noise_power = 0.125 / std::pow(10, snr_db / 10) * (rate / 2) / 3000;
    std::normal_distribution<double> g(0, std::sqrt(noise_power));
    for (float& v : x) v += static_cast<float>(g(rng));
    FrontEnd fe(rate);
    const auto out = Feed(fe, x);
    SnrMeter meter(fe.NoiseBandwidthHz());
    for (std::size_t i = 600; i < out.size(); ++i) meter.Add(out[i].z);
    EXPECT_NEAR(*meter.SnrDb(), snr_db, 1.0);
  }
}

}  // namespace
}  // namespace morvik::decode
