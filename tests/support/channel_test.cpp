#include "support/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <liquid/liquid.h>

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

// Mean power of samples [from, to) seconds.
double PowerIn(const std::vector<float>& s, int rate, double from, double to) {
  const auto a = static_cast<std::size_t>(from * rate), b = std::min(s.size(), static_cast<std::size_t>(to * rate));
  double sum = 0.0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
  return b > a ? sum / static_cast<double>(b - a) : 0.0;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

TEST(HfPaths, TwoPathsTheDelayApartShareTheMeanPowerEqually) {
  // Short 1500 Hz pulses every 0.1 s: each comes out twice, `delay` apart, and over the signal
  // each copy carries half the power sent.
  for (const auto& [rate, paths] : {std::pair{48000, kItuModerate}, std::pair{11025, kItuPoor}}) {
    const double pulse_sigma = 0.00015, period = 0.1;
    std::vector<float> sent(static_cast<std::size_t>(60 * rate), 0.0f);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      const double u = std::fmod(t, period) - period / 2;
      sent[i] = static_cast<float>(std::exp(-u * u / (2 * pulse_sigma * pulse_sigma)) * std::cos(2 * M_PI * 1500 * u));
    }
    const std::vector<float> got = ThroughHfPaths(sent, rate, paths, 5);
    ASSERT_EQ(got.size(), sent.size());
    const double tau = paths.delay_ms * 1e-3, half = 0.0004;
    double first = 0.0, second = 0.0, elsewhere = 0.0, own = 0.0;
    for (double at = period / 2; at + period / 2 < 60.0; at += period) {
      own += PowerIn(sent, rate, at - half, at + half);
      first += PowerIn(got, rate, at - half, at + half);
      second += PowerIn(got, rate, at + tau - half, at + tau + half);
      elsewhere += PowerIn(got, rate, at + tau + 4 * half, at + tau + 8 * half);
    }
    EXPECT_NEAR(first / own, 0.5, 0.08) << rate;
    EXPECT_NEAR(second / own, 0.5, 0.08) << rate;
    EXPECT_LT(elsewhere / own, 0.01) << rate;
  }
}

TEST(HfPaths, ATonefadesWithARayleighEnvelopeAtTheDopplerSpreadsPace) {
  // A tone through both paths is the tone times one complex Gaussian gain: its power lies below
  // a tenth of the mean 1 - e^-0.1 of the time, and the gain's correlation after
  // 1 / (2 pi s) seconds (s, the spectrum's deviation, is half the spread) is e^-0.5.
  constexpr int kRate = 8000;
  constexpr double kHz = 1500.0, kSeconds = 300.0;
  ToneSynth synth(kRate, 0.5);
  synth.Tone(kHz, kSeconds);
  for (const HfPaths& paths : {kItuModerate, kItuPoor}) {
    const std::vector<float> got = ThroughHfPaths(synth.Samples(), kRate, paths, 11);
    // The gain, 50 times a second: the analytic output turned back by the tone, over 20 ms.
    firhilbf h = firhilbf_create(8, 80.0f);
    std::vector<std::complex<double>> gain;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < got.size(); ++n) {
      std::complex<float> a;
      firhilbf_r2c_execute(h, got[n], &a);
      sum += std::complex<double>(a) * std::polar(1.0, -2 * M_PI * kHz * static_cast<double>(n) / kRate);
      if ((n + 1) % (kRate / 50) == 0) {
        gain.push_back(sum / (0.5 * kRate / 50));
        sum = 0.0;
      }
    }
    firhilbf_destroy(h);
    double mean = 0.0;
    for (const auto& g : gain) mean += std::norm(g);
    mean /= static_cast<double>(gain.size());
    EXPECT_NEAR(mean, 1.0, 0.15) << paths.delay_ms;
    double below = 0.0;
    for (const auto& g : gain) below += std::norm(g) < 0.1 * mean;
    EXPECT_NEAR(below / static_cast<double>(gain.size()), 1 - std::exp(-0.1), 0.03) << paths.delay_ms;
    const auto lag = static_cast<std::size_t>(std::lround(50.0 / (2 * M_PI * paths.doppler_spread_hz / 2)));
    std::complex<double> r = 0.0;
    for (std::size_t i = lag; i < gain.size(); ++i) r += gain[i] * std::conj(gain[i - lag]);
    EXPECT_NEAR(std::abs(r) / static_cast<double>(gain.size() - lag) / mean, std::exp(-0.5), 0.1) << paths.delay_ms;
  }
  // The seed decides the fading.
  EXPECT_EQ(ThroughHfPaths(synth.Samples(), kRate, kItuPoor, 3), ThroughHfPaths(synth.Samples(), kRate, kItuPoor, 3));
  EXPECT_NE(ThroughHfPaths(synth.Samples(), kRate, kItuPoor, 3), ThroughHfPaths(synth.Samples(), kRate, kItuPoor, 4));
}

TEST(HfConditions, ADeepFadeTakesTheSignalDownForItsLengthAndBringsItBack) {
  for (const int rate : {11025, 48000}) {
    ToneSynth synth(rate, 0.5);
    synth.Tone(1900, 6.0);
    std::vector<float> s = synth.Samples();
    AddDeepFade(s, rate, 2.0, 1.5, 40.0, 0.2);
    const double full = 0.125;
    EXPECT_NEAR(Db(PowerIn(s, rate, 0.5, 1.75) / full), 0.0, 0.05) << rate;
    EXPECT_NEAR(Db(PowerIn(s, rate, 1.895, 1.905) / full), -20.0, 0.5) << rate;  // half way down
    EXPECT_NEAR(Db(PowerIn(s, rate, 2.0, 3.5) / full), -40.0, 0.1) << rate;
    EXPECT_NEAR(Db(PowerIn(s, rate, 3.595, 3.605) / full), -20.0, 0.5) << rate;
    EXPECT_NEAR(Db(PowerIn(s, rate, 3.7, 6.0) / full), 0.0, 0.05) << rate;
  }
  // In a condition the fade lies in the middle of the recording, under the noise.
  const RecordingCondition& c = RecordingConditionNamed("fade 3 s");
  ToneSynth synth(11025, 0.5);
  synth.Tone(1900, 20.0);
  const std::vector<float> s = Recorded(synth.Samples(), 11025, c, 1);
  EXPECT_NEAR(Db(PowerIn(s, 11025, 9.0, 11.0) / 0.125), -20.0 + Db(11025 / 2.0 / kNoiseBandHz), 0.3);
  EXPECT_NEAR(Db(PowerIn(s, 11025, 2.0, 8.0) / 0.125), 0.0, 0.2);
}

TEST(HfConditions, StaticCrashesComeAtTheirRateAndPeakInTheBand) {
  for (const int rate : {11025, 48000}) {
    const double signal = 0.125, peak_db = 6.0, seconds = 20.0;
    std::vector<float> s(static_cast<std::size_t>(seconds * rate), 0.0f);
    AddStaticCrashes(s, rate, signal, 3.0, peak_db, 9);
    // Bursts: runs of 1 ms blocks above -20 dB of the signal, apart by at least 30 ms of quiet.
    const auto block = static_cast<std::size_t>(rate / 1000);
    int bursts = 0, quiet = 1000;
    double loudest = 0.0, louder_than_stated = 0.0;
    std::vector<double> peaks;
    for (std::size_t at = 0; at + block <= s.size(); at += block) {
      double p = 0.0;
      for (std::size_t i = at; i < at + block; ++i) p += static_cast<double>(s[i]) * s[i];
      p /= static_cast<double>(block);
      if (p > signal * 0.01) {
        if (quiet >= 30) {
          ++bursts;
          peaks.push_back(0.0);
        }
        peaks.back() = std::max(peaks.back(), p);
        quiet = 0;
      } else {
        ++quiet;
      }
      loudest = std::max(loudest, p);
    }
    EXPECT_NEAR(bursts, 60, 20) << rate;  // bursts that overlap count once
    for (double p : peaks) louder_than_stated += Db(p / signal) > peak_db + 2.0;
    EXPECT_EQ(louder_than_stated, 0) << rate;
    EXPECT_GT(Db(loudest / signal), peak_db - 3.0) << rate;
    // In the band: little below 200 Hz (a 100 Hz probe) and little above 3.5 kHz (4 kHz).
    auto probe = [&](double hz) {  // power near `hz` over the first 10 s
      std::complex<double> acc = 0.0, turn = std::polar(1.0, -2 * M_PI * hz / rate), phasor = 1.0;
      for (std::size_t n = 0; n < static_cast<std::size_t>(10 * rate); ++n, phasor *= turn) acc += static_cast<double>(s[n]) * phasor;
      return std::norm(acc);
    };
    EXPECT_LT(probe(100.0) / probe(1500.0), 0.05) << rate;
    EXPECT_LT(probe(4000.0) / probe(1500.0), 0.05) << rate;
    // The same seed gives the same crashes.
    std::vector<float> again(s.size(), 0.0f);
    AddStaticCrashes(again, rate, signal, 3.0, peak_db, 9);
    EXPECT_EQ(again, s);
  }
  // Crashes far above full scale are clipped.
  std::vector<float> s(11025 * 10, 0.0f);
  AddStaticCrashes(s, 11025, 0.125, 3.0, 30.0, 2);
  float peak = 0.0f;
  for (float v : s) peak = std::max(peak, std::abs(v));
  EXPECT_FLOAT_EQ(peak, 32767.0f / 32768.0f);
}

TEST(HfConditions, ACarrierAtItsFrequencyAndLevel) {
  for (const int rate : {11025, 48000}) {
    std::vector<float> s(static_cast<std::size_t>(2 * rate), 0.0f);
    AddCarrier(s, rate, 0.125, 1750.0, -10.0);
    EXPECT_NEAR(Db(PowerIn(s, rate, 0.0, 2.0) / 0.125), -10.0, 0.02);
    EXPECT_NEAR(MeasureFrequency(s, rate, 0.5, 1.0), 1750.0, 0.05);
  }
}

TEST(HfConditions, EveryConditionKeepsTheMeanPowerAndIsFixedByItsSeed) {
  ToneSynth synth(11025, 0.5);
  synth.Tone(1500, 30.0);
  for (const auto& c : HfConditions()) {
    const std::vector<float> s = Recorded(synth.Samples(), 11025, c, 4);
    ASSERT_EQ(s.size(), synth.Samples().size()) << c.name;
    EXPECT_EQ(s, Recorded(synth.Samples(), 11025, c, 4)) << c.name;
    EXPECT_NE(s, Recorded(synth.Samples(), 11025, c, 5)) << c.name;
    // Noise and crashes add to it, fades and the paths take a little away.
    EXPECT_NEAR(Db(PowerIn(s, 11025, 0, 30) / 0.125), 0.0, 3.0) << c.name;
  }
  EXPECT_EQ(RecordingConditionNamed("moderate").paths.delay_ms, 1.0);
  EXPECT_EQ(RecordingConditionNamed("fade 0.5 s").fade_seconds, 0.5);
}

// Clicks in `heard` against `sent`: runs of samples more than half the amplitude off, 2 ms apart.
int Clicks(const std::vector<float>& sent, const std::vector<float>& heard, int rate) {
  int clicks = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (std::abs(heard[i] - sent[i]) > 0.25f) {
      if (clicks == 0 || i - last > static_cast<std::size_t>(rate / 500)) ++clicks;
      last = i;
    }
  return clicks;
}

TEST(FmPath, AStrongCarrierGivesTheAudioBackAndWeakOnesClickMoreInTheirFades) {
  for (const int rate : {11025, 48000}) {
    ToneSynth synth(rate, 0.5);
    synth.Tone(1500, 5.0);
    synth.Tone(2300, 5.0);
    const std::vector<float>& sent = synth.Samples();
    const std::vector<float> strong = ThroughFmPath(sent, rate, {.cnr_db = 40}, 1);
    ASSERT_EQ(strong.size(), sent.size());
    double error = 0.0;
    for (std::size_t i = 0; i < sent.size(); ++i) error += std::pow(strong[i] - sent[i], 2.0);
    EXPECT_LT(std::sqrt(error / static_cast<double>(sent.size())), 0.01) << rate;
    EXPECT_NEAR(MeasureFrequency(strong, rate, 6.0, 9.0), 2300.0, 0.5) << rate;
    EXPECT_EQ(Clicks(sent, strong, rate), 0) << rate;
    // Above the threshold a click is rare; below it they come several a second; a carrier strong on
    // average but dipping 12 dB clicks in its dips.
    const int above = Clicks(sent, ThroughFmPath(sent, rate, {.cnr_db = 16}, 2), rate);
    const int below = Clicks(sent, ThroughFmPath(sent, rate, {.cnr_db = 7}, 2), rate);
    const std::vector<float> fading = ThroughFmPath(sent, rate, {.cnr_db = 16, .fade_db = 12}, 2);
    EXPECT_LE(above, 2) << rate;
    EXPECT_GT(below, 30) << rate;
    EXPECT_GT(Clicks(sent, fading, rate), above + 5) << rate;
    EXPECT_EQ(fading, ThroughFmPath(sent, rate, {.cnr_db = 16, .fade_db = 12}, 2));
  }
}

}  // namespace
}  // namespace morvik::test

namespace morvik::test {
namespace {

// A tone's complex gain through a channel, `per_second` times a second: the analytic output
// turned back by the tone and averaged over each block, over the tone's amplitude.
std::vector<std::complex<double>> ToneGain(const std::vector<float>& got, int rate, double hz, int per_second,
                                           double amplitude) {
  firhilbf h = firhilbf_create(8, 80.0f);
  std::vector<std::complex<double>> gain;
  std::complex<double> sum = 0.0;
  const int block = rate / per_second;
  for (std::size_t n = 0; n < got.size(); ++n) {
    std::complex<float> a;
    firhilbf_r2c_execute(h, got[n], &a);
    sum += std::complex<double>(a) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / rate);
    if ((n + 1) % static_cast<std::size_t>(block) == 0) {
      gain.push_back(sum / (amplitude * block));
      sum = 0.0;
    }
  }
  firhilbf_destroy(h);
  return gain;
}

TEST(RoughHfConditions, FlutterAndItsSpreadSweepFadeAtTheSpreadsPace) {
  // As for the ordinary paths: a Rayleigh envelope (power below a tenth of the mean 1 - e^-0.1
  // of the time) whose correlation after 1 / (2 pi s) seconds (s = spread / 2) is e^-0.5, here
  // for spreads where that lag is a few tens of milliseconds.
  constexpr int kRate = 8000, kPerSecond = 500;
  constexpr double kHz = 1500.0;
  ToneSynth synth(kRate, 0.5);
  synth.Tone(kHz, 120.0);
  int swept = 0;
  for (const auto& c : RoughHfConditions()) {
    if (c.paths.delay_ms != kItuFlutter.delay_ms) continue;
    ++swept;
    const auto gain = ToneGain(ThroughHfPaths(synth.Samples(), kRate, c.paths, 13), kRate, kHz, kPerSecond, 0.5);
    double mean = 0.0, below = 0.0;
    for (const auto& g : gain) mean += std::norm(g);
    mean /= static_cast<double>(gain.size());
    for (const auto& g : gain) below += std::norm(g) < 0.1 * mean;
    EXPECT_NEAR(mean, 1.0, 0.15) << c.name;
    EXPECT_NEAR(below / static_cast<double>(gain.size()), 1 - std::exp(-0.1), 0.03) << c.name;
    const auto lag = static_cast<std::size_t>(std::lround(kPerSecond / (2 * M_PI * c.paths.doppler_spread_hz / 2)));
    std::complex<double> r = 0.0;
    for (std::size_t i = lag; i < gain.size(); ++i) r += gain[i] * std::conj(gain[i - lag]);
    EXPECT_NEAR(std::abs(r) / static_cast<double>(gain.size() - lag) / mean, std::exp(-0.5), 0.1) << c.name;
  }
  EXPECT_EQ(swept, 6);
  EXPECT_EQ(RecordingConditionNamed("flutter").paths.doppler_spread_hz, 10.0);
  EXPECT_EQ(RecordingConditionNamed("spread 3 Hz").paths.doppler_spread_hz, 3.0);
}

TEST(RoughHfConditions, ACarrierStaysSteadyWhileTheSignalFades) {
  constexpr int kRate = 8000;
  constexpr double kPower = 0.02;  // quiet enough that the faded peaks never scale the noise down
  ToneSynth synth(kRate, 0.2);
  synth.Tone(1500, 60.0);
  auto probe = [&](const std::vector<float>& s, double hz, double from, double seconds) {
    std::complex<double> acc = 0.0, turn = std::polar(1.0, -2 * M_PI * hz / kRate), phasor = 1.0;
    const auto a = static_cast<std::size_t>(from * kRate), n = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = a; i < a + n; ++i, phasor *= turn) acc += static_cast<double>(s[i]) * phasor;
    return 2.0 * std::norm(acc) / (static_cast<double>(n) * static_cast<double>(n));  // a sine's power A^2 / 2
  };
  for (const double hz : {800.0, 1100.0, 2100.0}) {
    const RecordingCondition& c = RecordingConditionNamed("carrier " + std::to_string(static_cast<int>(hz)) + " Hz");
    const std::vector<float> s = Recorded(synth.Samples(), kRate, c, 6);
    double carrier_low = 1e9, carrier_high = -1e9, tone_low = 1e9, tone_high = -1e9;
    for (double t = 0.0; t + 1.0 <= 60.0; t += 1.0) {
      const double db = Db(probe(s, hz, t, 1.0) / kPower);
      carrier_low = std::min(carrier_low, db), carrier_high = std::max(carrier_high, db);
    }
    for (double t = 0.0; t + 0.1 <= 60.0; t += 0.1) {
      const double db = Db(probe(s, 1500.0, t, 0.1) / kPower);
      tone_low = std::min(tone_low, db), tone_high = std::max(tone_high, db);
    }
    EXPECT_GT(carrier_low, -10.5) << hz;
    EXPECT_LT(carrier_high, -9.5) << hz;
    EXPECT_GT(tone_high - tone_low, 15.0) << hz;
  }
}

TEST(RoughHfConditions, CrashesOverTheHeaderComeOnlyThereOnTopOfTheUsualOnes) {
  constexpr int kRate = 11025;
  // Windowed crashes on silence: at their rate inside [2, 4) s, nothing before, nothing once the
  // last one has died away.
  std::vector<float> s(static_cast<std::size_t>(8 * kRate), 0.0f);
  AddStaticCrashes(s, kRate, 0.125, 12.0, 6.0, 4, 2.0, 4.0);
  auto power = [&](const std::vector<float>& x, double from, double to) { return PowerIn(x, kRate, from, to); };
  EXPECT_EQ(power(s, 0.0, 1.99), 0.0);
  EXPECT_EQ(power(s, 4.2, 8.0), 0.0);
  EXPECT_GT(Db(power(s, 2.0, 4.0) / 0.125), -15.0);
  // The condition: the usual crashes and noise, and the extra ones only between 0.4 and 1.5 s.
  ToneSynth synth(kRate, 0.5);
  synth.Tone(1900, 10.0);
  const RecordingCondition& c = RecordingConditionNamed("crashes over header");
  RecordingCondition plain = c;
  plain.burst_crashes_per_second = 0.0;
  const std::vector<float> with = Recorded(synth.Samples(), kRate, c, 2);
  const std::vector<float> without = Recorded(synth.Samples(), kRate, plain, 2);
  ASSERT_EQ(with.size(), without.size());
  std::vector<float> extra(with.size());
  for (std::size_t i = 0; i < with.size(); ++i) extra[i] = with[i] - without[i];
  EXPECT_EQ(power(extra, 0.0, 0.39), 0.0);
  EXPECT_EQ(power(extra, 1.7, 10.0), 0.0);
  EXPECT_GT(Db(power(extra, 0.4, 1.5) / 0.125), -10.0);
}

}  // namespace
}  // namespace morvik::test
