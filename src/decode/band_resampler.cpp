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

std::size_t BandResampler::Pass(std::int64_t count) {
  std::complex<float> down = down_, up = up_;
  std::size_t outputs = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (++at_ == kTaps) at_ = 0;
    down = Times(down, down_step_);
    ++in_count_;
    if (++since_normalise_ == kNormaliseEvery) {
      since_normalise_ = 0;
      down /= std::abs(down);
      up /= std::abs(up);
    }
    const std::int64_t base = in_count_ - kTaps / 2 - 1;
    for (;;) {
      const double mu = static_cast<double>(out_count_) * step_ - static_cast<double>(base);
      if (mu >= 1.0) break;
      ++out_count_;
      if (mu < 0.0) continue;
      up = Times(up, up_step_);
      ++outputs;
    }
  }
  down_ = down;
  up_ = up;
  return outputs;
}

void BandResampler::AddState(StateHash& h) const {
  for (const auto& w : window_) h.Add(w);
  h.Add(at_, down_, up_, in_count_, out_count_, since_normalise_);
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
  // The block's mixed inputs after the window before it, oldest first: the outputs' sums are
  // taken after the loop, several at a time (each output's taps still added in order, but the
  // sums of different outputs no longer wait on one another).
  history_.resize(kTaps + count);
  std::complex<float>* const history = history_.data();
  std::copy(ring + at, ring + at + kTaps, history);
  pending_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    ring[at] = ring[at + kTaps] = history[kTaps + i] = Times(in[i], down);
    if (++at == kTaps) at = 0;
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
      pending_.push_back({i + 1, weights + static_cast<std::size_t>(p * kTaps), up});  // the window: history[i + 1..]
      up = Times(up, up_step_);
      ++out_count;
    }
  }
  const std::size_t outputs = pending_.size();
  out.reserve(out.size() + outputs);
  std::size_t j = 0;
  for (; j + 4 <= outputs; j += 4) {
    const Pending* q = &pending_[j];
    const std::complex<float> *x0 = history + q[0].window, *x1 = history + q[1].window, *x2 = history + q[2].window,
                              *x3 = history + q[3].window;
    const float *w0 = q[0].weights, *w1 = q[1].weights, *w2 = q[2].weights, *w3 = q[3].weights;
    float r0 = 0, i0 = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0, r3 = 0, i3 = 0;
    for (int k = 0; k < kTaps; ++k) {
      r0 += w0[k] * x0[k].real(), i0 += w0[k] * x0[k].imag();
      r1 += w1[k] * x1[k].real(), i1 += w1[k] * x1[k].imag();
      r2 += w2[k] * x2[k].real(), i2 += w2[k] * x2[k].imag();
      r3 += w3[k] * x3[k].real(), i3 += w3[k] * x3[k].imag();
    }
    out.push_back(Times({r0, i0}, q[0].up));
    out.push_back(Times({r1, i1}, q[1].up));
    out.push_back(Times({r2, i2}, q[2].up));
    out.push_back(Times({r3, i3}, q[3].up));
  }
  for (; j < outputs; ++j) {
    const std::complex<float>* x = history + pending_[j].window;
    const float* w = pending_[j].weights;
    float re = 0, im = 0;
    for (int k = 0; k < kTaps; ++k) re += w[k] * x[k].real(), im += w[k] * x[k].imag();
    out.push_back(Times({re, im}, pending_[j].up));
  }
  down_ = down;
  up_ = up;
  at_ = at;
  since_normalise_ = since_normalise;
  in_count_ = in_count;
  out_count_ = out_count;
}

}  // namespace morvik::decode
