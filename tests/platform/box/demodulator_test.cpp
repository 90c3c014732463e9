#include "platform/box/demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "designs/demodulator_designs.h"
#include "support/audio.h"
#include "support/channel.h"

namespace morvik {
namespace {

constexpr double kTick = 512e-6;

struct Design {
  const char* name;
  std::unique_ptr<Demodulator> (*make)(double rate);
  double tone_hz, step_ticks;  // how close it reads a steady tone and places a step
};
// The zero-crossing counter times too few crossings at 11,025 Hz for better, and its band-pass
// delays the middle of the band less than its edges.
const Design kDesigns[] = {
    {"kept", [](double r) { return CreateDemodulator(r); }, 2.0, 1.0 / 3},
    {"quadrature", [](double r) { return CreateQuadratureDemodulator(r); }, 2.0, 1.0 / 3},
    {"delay-line", [](double r) { return CreateDelayLineDemodulator(r, DelayLineSettings{}); }, 2.0, 1.0 / 3},
    {"zero-crossing", [](double r) { return CreateZeroCrossingDemodulator(r, ZeroCrossingSettings{}); }, 60.0, 0.8},
    {"hilbert", [](double r) { return CreateHilbertDemodulator(r, HilbertSettings{}); }, 2.0, 1.0 / 3},
};

// All estimates of `samples`, each with the input instant (seconds) it describes.
struct Trace {
  std::vector<float> hz;
  std::vector<double> at;
};
Trace Demodulate(Demodulator& d, const std::vector<float>& samples, double rate, std::size_t block = 2048) {
  Trace t;
  std::vector<float> out(block / static_cast<std::size_t>(d.Decimation()) + 1);
  for (std::size_t i = 0; i < samples.size(); i += block) {
    const std::size_t n = d.Process(samples.data() + i, std::min(block, samples.size() - i), out.data());
    for (std::size_t k = 0; k < n; ++k) {
      const double j = static_cast<double>(t.hz.size());
      t.hz.push_back(out[k]);
      t.at.push_back(((j + 1) * d.Decimation() - 1 - d.DelaySamples()) / rate);
    }
  }
  return t;
}

// Where the estimate first passes `hz` upwards after `from` seconds, interpolated.
double Crossing(const Trace& t, double hz, double from) {
  for (std::size_t j = 1; j < t.hz.size(); ++j)
    if (t.at[j - 1] >= from && t.hz[j - 1] < hz && t.hz[j] >= hz)
      return t.at[j - 1] + (t.at[j] - t.at[j - 1]) * (hz - t.hz[j - 1]) / (t.hz[j] - t.hz[j - 1]);
  return -1.0;
}

// Every design reads steady tones at their frequency and places a step from black to white at
// its instant (the estimate passes the middle within a third of a tick of it), at a low and a
// high rate, whatever the blocks the input comes in.
TEST(Demodulators, ToneFrequenciesAndTheInstantOfAStep) {
  for (const Design& design : kDesigns)
    for (const int rate : {11025, 48000}) {
      test::ToneSynth synth(rate);
      for (const double hz : {1200.0, 1500.0, 1900.0, 2300.0}) synth.Tone(hz, 0.25);
      synth.Tone(1500.0, 0.25);  // the step to white at 1.25 s
      synth.Tone(2300.0, 0.25);
      const double step = 1.25;
      auto d = design.make(rate);
      const Trace t = Demodulate(*d, synth.Samples(), rate);
      for (int i = 0; i < 4; ++i) {
        const double want = std::vector<double>{1200, 1500, 1900, 2300}[static_cast<std::size_t>(i)];
        double worst = 0.0;
        for (std::size_t j = 0; j < t.hz.size(); ++j)
          if (t.at[j] > 0.25 * i + 0.05 && t.at[j] < 0.25 * (i + 1) - 0.05) worst = std::max(worst, std::abs(t.hz[j] - want));
        EXPECT_LT(worst, design.tone_hz) << design.name << " " << rate << " Hz reading " << want;
      }
      EXPECT_NEAR(Crossing(t, 1900.0, step - 0.01), step, design.step_ticks * kTick) << design.name << " " << rate;

      auto again = design.make(rate);
      const Trace u = Demodulate(*again, synth.Samples(), rate, 317);
      ASSERT_EQ(u.hz.size(), t.hz.size()) << design.name;
      for (std::size_t j = 0; j < t.hz.size(); ++j) ASSERT_FLOAT_EQ(u.hz[j], t.hz[j]) << design.name << " " << j;
    }
}

TEST(Demodulators, SilenceReadsAsNoTone) {
  for (const Design& design : kDesigns) {
    test::ToneSynth synth(48000);
    synth.Tone(1900.0, 0.5);
    synth.Silence(0.5);
    auto d = design.make(48000);
    const Trace t = Demodulate(*d, synth.Samples(), 48000);
    for (std::size_t j = 0; j < t.hz.size(); ++j)
      if (t.at[j] > 0.55) ASSERT_EQ(t.hz[j], kNoToneHz) << design.name << " at " << t.at[j];
  }
}

// The kept design measures the noise: a clean signal keeps its edges sharp, a signal in 10 dB
// of noise is read with a longer window, and noise with no tone in it reads as no tone.
TEST(Demodulators, KeptDesignSmoothsAsTheNoiseCallsFor) {
  constexpr int kRate = 48000;
  test::ToneSynth synth(kRate);
  synth.Tone(1500.0, 1.0);
  synth.Tone(2300.0, 1.0);
  const std::vector<float> clean = synth.Samples();

  auto d = CreateDemodulator(kRate);
  const Trace sharp = Demodulate(*d, clean, kRate);
  const double rise = Crossing(sharp, 2220.0, 0.9) - Crossing(sharp, 1580.0, 0.9);
  EXPECT_LT(rise, 1.0 * kTick);

  // The spread of the steady white in noise, against the quarter-tick quadrature reading.
  const auto spread = [&](std::unique_ptr<Demodulator> n, double snr) {
    std::vector<float> noisy = clean;
    test::AddWhiteNoise(noisy, kRate, snr, 11);
    const Trace t = Demodulate(*n, noisy, kRate);
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (std::size_t j = 0; j < t.hz.size(); ++j)
      if (t.at[j] > 1.3 && t.at[j] < 1.9) {
        EXPECT_NE(t.hz[j], kNoToneHz) << snr << " dB at " << t.at[j];
        sum += t.hz[j];
        squares += t.hz[j] * t.hz[j];
        ++count;
      }
    const double mean = sum / count;
    EXPECT_NEAR(mean, 2300.0, 5.0) << snr << " dB";
    return std::sqrt(squares / count - mean * mean);
  };
  for (const auto& [snr, most] : {std::pair{20.0, 0.6}, std::pair{10.0, 0.3}}) {
    const double kept = spread(CreateDemodulator(kRate), snr);
    const double quadrature = spread(CreateQuadratureDemodulator(kRate), snr);
    std::printf("white at %.0f dB: spread %.1f Hz, quadrature %.1f Hz\n", snr, kept, quadrature);
    EXPECT_LT(kept, most * quadrature) << snr << " dB";
  }

  std::vector<float> noise(kRate, 0.0f);
  std::mt19937 random(5);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  for (float& s : noise) s = gauss(random);
  std::vector<float> tone_then_noise = clean;
  tone_then_noise.insert(tone_then_noise.end(), noise.begin(), noise.end());
  auto q = CreateDemodulator(kRate);
  const Trace t = Demodulate(*q, tone_then_noise, kRate);
  for (std::size_t j = 0; j < t.hz.size(); ++j)
    if (t.at[j] > 2.3) ASSERT_EQ(t.hz[j], kNoToneHz) << "noise at " << t.at[j];
}

}  // namespace
}  // namespace morvik
