#include "decode/band_resampler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace morvik::decode {
namespace {

constexpr int kNormaliseEvery = 1024;  // phasors back to unit length this often
constexpr double kCutoffHz = 2400.0;   // the interpolator's -6 dB point, well above the band's +-1000 Hz

// The interpolator's weights for input rate `in_rate`: the window times a sinc cut off at
// kCutoffHz, each phase summing to 1.
std::vector<float> MakeTable(double in_rate) {
  constexpr int kTaps = kBandResamplerTaps, kPhases = kBandResamplerPhases;
  std::vector<float> table(static_cast<std::size_t>(kPhases * kTaps));
  const double fc = std::min(kCutoffHz / in_rate, 0.45);
  for (int p = 0; p < kPhases; ++p) {
    double sum = 0;
    float* w = &table[static_cast<std::size_t>(p * kTaps)];
    const float* win = &kBandResamplerWindow[static_cast<std::size_t>(p * kTaps)];
    for (int k = 0; k < kTaps; ++k) {
      const double x = 2 * fc * BandResamplerTapTime(p, k);
      const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      w[k] = static_cast<float>(sinc * static_cast<double>(win[k]));
      sum += w[k];
    }
    for (int k = 0; k < kTaps; ++k) w[k] = static_cast<float>(w[k] / sum);
  }
  return table;
}

// One table a rate for the process (the threads of -j share them).
std::shared_ptr<const std::vector<float>> TableFor(double in_rate) {
  static std::mutex mutex;
  static std::map<double, std::shared_ptr<const std::vector<float>>> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  auto& table = tables[in_rate];
  if (!table) table = std::make_shared<const std::vector<float>>(MakeTable(in_rate));
  return table;
}

// Written out: the library's complex product checks for infinities on every call.
inline std::complex<float> Times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

BandResampler::BandResampler(double in_rate, double out_rate, double centre_hz)
    : step_(in_rate / out_rate),
      table_(TableFor(in_rate)),
      weights_(table_->data()),
      down_step_(std::polar(1.0f, static_cast<float>(-2 * M_PI * centre_hz / in_rate))),
      up_step_(std::polar(1.0f, static_cast<float>(2 * M_PI * centre_hz / out_rate))) {
  Reset();
}

void BandResampler::Reset() {
  down_ = up_ = 1.0f;
  for (auto& w : window_) w = {};
  at_ = 0;
  in_count_ = out_count_ = 0;
  since_normalise_ = 0;
}

void BandResampler::Process(const std::complex<float>* in, std::size_t count, std::vector<std::complex<float>>& out) {
  // The state in locals for the loop: written through `out`, members would be read back from
  // memory at every step.
  std::complex<float> down = down_, up = up_;
  std::complex<float>* const ring = window_;
  int at = at_, since_normalise = since_normalise_;
  std::int64_t in_count = in_count_, out_count = out_count_;
  const double step = step_;
  const float* const weights = weights_;
  // At most one output an input more than the rate's ratio, and one more for rounding.
  out.reserve(out.size() + static_cast<std::size_t>(static_cast<double>(count) / step) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    ring[at] = ring[at + kTaps] = Times(in[i], down);
    if (++at == kTaps) at = 0;
    const std::complex<float>* window = ring + at;  // oldest first
    down = Times(down, down_step_);
    ++in_count;
    if (++since_normalise == kNormaliseEvery) {
      since_normalise = 0;
      down /= std::abs(down);
      up /= std::abs(up);
    }
    // Outputs between window samples kTaps/2 - 1 and kTaps/2 (input indices in_count - 5, - 4).
    const std::int64_t base = in_count - kTaps / 2 - 1;
    for (;;) {
      const double next = static_cast<double>(out_count) * step;  // input index of the next output
      const double mu = next - static_cast<double>(base);
      if (mu >= 1.0) break;
      if (mu < 0.0) {  // before the window filled
        ++out_count;
        continue;
      }
      const int p = std::min(kPhases - 1, static_cast<int>(mu * kPhases + 0.5));
      const float* w = weights + static_cast<std::size_t>(p * kTaps);
      float re = 0, im = 0;
      for (int k = 0; k < kTaps; ++k) re += w[k] * window[k].real(), im += w[k] * window[k].imag();
      out.push_back(Times({re, im}, up));
      up = Times(up, up_step_);
      ++out_count;
    }
  }
  down_ = down;
  up_ = up;
  at_ = at;
  since_normalise_ = since_normalise;
  in_count_ = in_count;
  out_count_ = out_count;
}

}  // namespace morvik::decode
