#include "support/channel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/audio.h"

namespace morvik::test {
namespace {

// First sample whose magnitude passes half the tone's amplitude.
std::size_t Onset(const std::vector<float>& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.25f) return i;
  return s.size();
}

// Silence, then 1 s of 1500 Hz and 1 s of 2300 Hz.
std::vector<float> Burst(int rate) {
  ToneSynth synth(rate, 0.5);
  synth.Silence(0.5);
  synth.Tone(1500, 1.0);
  synth.Tone(2300, 1.0);
  synth.Silence(0.5);
  return synth.Samples();
}

TEST(Channel, NoisePowerInThreeKilohertzIsTheStatedRatioBelowTheSignal) {
  for (const int rate : {11025, 48000})
    for (const double snr : {30.0, 10.0}) {
      const std::vector<float> clean = Burst(rate);
      std::vector<float> noisy = clean;
      AddWhiteNoise(noisy, rate, snr, 7);
      // The sum may have been scaled down to fit: find the scale, then the noise in it.
      double cross = 0.0, own = 0.0;
      for (std::size_t i = 0; i < clean.size(); ++i) {
        cross += static_cast<double>(noisy[i]) * clean[i];
        own += static_cast<double>(clean[i]) * clean[i];
      }
      const double scale = cross / own;
      double noise = 0.0;
      for (std::size_t i = 0; i < clean.size(); ++i) noise += std::pow(noisy[i] - scale * clean[i], 2.0);
      noise /= static_cast<double>(clean.size()) * scale * scale;
      const double in_band = noise * kNoiseBandHz / (rate / 2.0);
      EXPECT_NEAR(SignalPower(clean, rate), 0.125, 1e-3);
      EXPECT_NEAR(10 * std::log10(SignalPower(clean, rate) / in_band), snr, 0.1) << rate;
    }
}

TEST(Channel, LoudNoiseIsScaledDownRatherThanClipped) {
  std::vector<float> s = Burst(48000);
  AddWhiteNoise(s, 48000, 0.0, 3);
  float peak = 0.0f;
  for (float v : s) peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, 32767.0f / 32768.0f);
  EXPECT_GT(peak, 0.9f);
}

TEST(Channel, ClockErrorStretchesTimeAndLowersTones) {
  for (const int rate : {11025, 48000})
    for (const double ppm : {1000.0, -1000.0}) {
      const std::vector<float> clean = Burst(rate);
      const std::vector<float> s = WithClockError(clean, ppm);
      const double factor = 1 + ppm * 1e-6;
      EXPECT_NEAR(static_cast<double>(s.size()), clean.size() * factor, 1.0);
      EXPECT_NEAR(static_cast<double>(Onset(s)), Onset(clean) * factor, 1.0) << rate << " " << ppm;
      // The 2300 Hz tone begins 1.5 s in: its first zero crossings lie 1.5 s x factor in.
      EXPECT_NEAR(MeasureFrequency(s, rate, 0.6 * factor, 0.8), 1500 / factor, 0.05);
      EXPECT_NEAR(MeasureFrequency(s, rate, 1.6 * factor, 0.8), 2300 / factor, 0.05);
    }
}

TEST(Channel, ShiftMovesEveryToneAndKeepsTheTiming) {
  for (const int rate : {11025, 48000})
    for (const double hz : {30.0, -30.0}) {
      const std::vector<float> clean = Burst(rate);
      const std::vector<float> s = Shifted(clean, rate, hz);
      ASSERT_EQ(s.size(), clean.size());
      EXPECT_NEAR(static_cast<double>(Onset(s)), static_cast<double>(Onset(clean)), 2.0) << rate;
      EXPECT_NEAR(MeasureFrequency(s, rate, 0.6, 0.8), 1500 + hz, 0.05);
      EXPECT_NEAR(MeasureFrequency(s, rate, 1.6, 0.8), 2300 + hz, 0.05);
      EXPECT_NEAR(SignalPower(s, rate), 0.125, 2e-3);
    }
}

TEST(Channel, ConditionsAreTheNineOfTheTable) {
  const auto& c = RecordingConditions();
  ASSERT_EQ(c.size(), 9u);
  EXPECT_EQ(RecordingConditionNamed("10 dB").snr_db, 10.0);
  EXPECT_EQ(RecordingConditionNamed("-0.1 %").clock_ppm, -1000.0);
  EXPECT_EQ(RecordingConditionNamed("+30 Hz").shift_hz, 30.0);
  EXPECT_THROW(RecordingConditionNamed("5 dB"), std::invalid_argument);
}

}  // namespace
}  // namespace morvik::test
