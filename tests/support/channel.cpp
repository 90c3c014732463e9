#include "support/channel.h"

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace morvik::test {
namespace {

constexpr double kPowerBlockSeconds = 0.010;
constexpr double kOnBelowLoudestDb = 20.0;
constexpr float kFullScale = 32767.0f / 32768.0f;
// Resampler: 16-sample semi-length, passband to 0.45 of the rate, 80 dB stopband, 256 phases.
constexpr unsigned kResamplerSemiLength = 16;
constexpr float kResamplerCutoff = 0.45f, kResamplerStopbandDb = 80.0f;
constexpr unsigned kResamplerPhases = 256;
// Hilbert transformer good to within 0.01 dB from about 300 Hz.
constexpr double kHilbertTransitionHz = 300.0;
constexpr float kHilbertStopbandDb = 80.0f;

}  // namespace

double SignalPower(const std::vector<float>& samples, int sample_rate) {
  const auto block = static_cast<std::size_t>(std::max(1.0, kPowerBlockSeconds * sample_rate));
  std::vector<double> powers;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + block; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    powers.push_back(sum / static_cast<double>(block));
  }
  if (powers.empty()) return 0.0;
  const double on = *std::max_element(powers.begin(), powers.end()) * std::pow(10.0, -kOnBelowLoudestDb / 10);
  double sum = 0.0;
  int n = 0;
  for (double p : powers)
    if (p >= on && p > 0.0) {
      sum += p;
      ++n;
    }
  return n ? sum / n : 0.0;
}

void AddWhiteNoise(std::vector<float>& samples, int sample_rate, double snr_db, std::uint32_t seed) {
  // White noise spreads its power evenly from 0 to half the sample rate; the part that falls
  // into the 3 kHz band is the one the ratio is stated for.
  const double band_power = SignalPower(samples, sample_rate) * std::pow(10.0, -snr_db / 10);
  const double sigma = std::sqrt(band_power * (sample_rate / 2.0) / kNoiseBandHz);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  float peak = 0.0f;
  for (float& s : samples) {
    s = static_cast<float>(s + gauss(random));
    peak = std::max(peak, std::abs(s));
  }
  if (peak > kFullScale)
    for (float& s : samples) s *= kFullScale / peak;
}

std::vector<float> WithClockError(const std::vector<float>& samples, double ppm) {
  // A fast card takes (1 + ppm / 10^6) samples where a true one takes 1.
  const double rate = 1.0 + ppm * 1e-6;
  resamp_rrrf q = resamp_rrrf_create(static_cast<float>(rate), kResamplerSemiLength, kResamplerCutoff,
                                     kResamplerStopbandDb, kResamplerPhases);
  const unsigned delay = resamp_rrrf_get_delay(q);  // input samples
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(samples.size()) * rate) + 8);
  const auto wanted = static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * rate));
  // The first `delay` input samples' worth of output is the filter filling up.
  const auto skip = static_cast<std::size_t>(std::llround(delay * rate));
  float y[8];
  unsigned made = 0;
  std::size_t produced = 0;
  for (std::size_t i = 0; out.size() < wanted; ++i) {
    const float x = i < samples.size() ? samples[i] : 0.0f;
    if (i > samples.size() + 2 * delay + 8) break;
    resamp_rrrf_execute(q, x, y, &made);
    for (unsigned k = 0; k < made; ++k, ++produced)
      if (produced >= skip && out.size() < wanted) out.push_back(y[k]);
  }
  resamp_rrrf_destroy(q);
  return out;
}

std::vector<float> Shifted(const std::vector<float>& samples, int sample_rate, double hz) {
  // Single-sideband shift: the analytic signal x + jH{x} turned by exp(j 2 pi hz t), real part.
  unsigned semi = static_cast<unsigned>(std::ceil(sample_rate / (4.0 * kHilbertTransitionHz)));
  firhilbf h = firhilbf_create(semi, kHilbertStopbandDb);
  const std::size_t delay = 2 * semi;  // the transformer's length is 4 semi + 1
  std::vector<float> out(samples.size());
  const double step = 2.0 * M_PI * hz / sample_rate;
  for (std::size_t i = 0; i < samples.size() + delay; ++i) {
    std::complex<float> a;
    firhilbf_r2c_execute(h, i < samples.size() ? samples[i] : 0.0f, &a);
    if (i < delay) continue;
    const std::size_t n = i - delay;
    const double phase = std::fmod(step * static_cast<double>(n), 2.0 * M_PI);
    out[n] = static_cast<float>(a.real() * std::cos(phase) - a.imag() * std::sin(phase));
  }
  firhilbf_destroy(h);
  return out;
}

const std::vector<RecordingCondition>& RecordingConditions() {
  static const std::vector<RecordingCondition> conditions = {
      {"clean", 0, 0, 0},       {"30 dB", 30, 0, 0},      {"20 dB", 20, 0, 0},
      {"15 dB", 15, 0, 0},      {"10 dB", 10, 0, 0},      {"+0.1 %", 0, 1000, 0},
      {"-0.1 %", 0, -1000, 0},  {"+30 Hz", 0, 0, 30},     {"-30 Hz", 0, 0, -30},
  };
  return conditions;
}

const RecordingCondition& RecordingConditionNamed(const std::string& name) {
  for (const auto& c : RecordingConditions())
    if (c.name == name) return c;
  throw std::invalid_argument("no recording condition " + name);
}

std::vector<float> Recorded(const std::vector<float>& clean, int sample_rate, const RecordingCondition& c,
                            std::uint32_t seed) {
  std::vector<float> s = c.shift_hz != 0.0 ? Shifted(clean, sample_rate, c.shift_hz) : clean;
  if (c.clock_ppm != 0.0) s = WithClockError(s, c.clock_ppm);
  if (c.snr_db > 0.0) AddWhiteNoise(s, sample_rate, c.snr_db, seed);
  return s;
}

}  // namespace morvik::test
