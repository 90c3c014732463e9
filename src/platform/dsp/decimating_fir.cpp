#include "platform/dsp/decimating_fir.h"

#include <algorithm>
#include <cstring>

namespace morvik {
namespace {

using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

Lanes Load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

float Sum(Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// The kernels: `x` is the input window of one output (padded samples, oldest first), `t` the
// taps as the constructor lays them out, `y` where the outputs go. Each writes its outputs in
// the order Process appends them.

// Two complex band-passes (four sets, their lanes interleaved): one pass over the input for all four.
void FourSets(const float* x, const float* t, std::size_t padded, float* y) {
  Lanes a{}, b{}, c{}, d{};
  for (std::size_t i = 0; i < padded; i += kLanes, t += 4 * kLanes) {
    const Lanes v = Load(x + i);
    a += v * Load(t);
    b += v * Load(t + kLanes);
    c += v * Load(t + 2 * kLanes);
    d += v * Load(t + 3 * kLanes);
  }
  y[0] = Sum(a);
  y[1] = Sum(b);
  y[2] = Sum(c);
  y[3] = Sum(d);
}

// A complex band-pass (two sets) at two successive outputs, `x2` the second's window: the taps
// are read once for both, each output summed as in TwoSets.
void TwoSetsTwoOutputs(const float* x, const float* x2, const float* t, std::size_t padded, float* y) {
  const float* u = t + padded;
  Lanes a{}, b{}, c{}, d{}, a2{}, b2{}, c2{}, d2{};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
    const Lanes t0 = Load(t + i), t1 = Load(t + i + kLanes), u0 = Load(u + i), u1 = Load(u + i + kLanes);
    const Lanes v = Load(x + i), w = Load(x + i + kLanes), v2 = Load(x2 + i), w2 = Load(x2 + i + kLanes);
    a += v * t0;
    b += w * t1;
    c += v * u0;
    d += w * u1;
    a2 += v2 * t0;
    b2 += w2 * t1;
    c2 += v2 * u0;
    d2 += w2 * u1;
  }
  if (i < padded) {
    const Lanes t0 = Load(t + i), u0 = Load(u + i), v = Load(x + i), v2 = Load(x2 + i);
    a += v * t0;
    c += v * u0;
    a2 += v2 * t0;
    c2 += v2 * u0;
  }
  y[0] = Sum(a + b);
  y[1] = Sum(c + d);
  y[2] = Sum(a2 + b2);
  y[3] = Sum(c2 + d2);
}

// A complex band-pass at one output: both sets in one pass over the input, each summed as in EachSet.
void TwoSets(const float* x, const float* t, std::size_t padded, float* y) {
  const float* u = t + padded;
  Lanes a{}, b{}, c{}, d{};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
    const Lanes v = Load(x + i), w = Load(x + i + kLanes);
    a += v * Load(t + i);
    b += w * Load(t + i + kLanes);
    c += v * Load(u + i);
    d += w * Load(u + i + kLanes);
  }
  if (i < padded) {
    const Lanes v = Load(x + i);
    a += v * Load(t + i);
    c += v * Load(u + i);
  }
  y[0] = Sum(a + b);
  y[1] = Sum(c + d);
}

// One set at two successive outputs, the taps read once for both, each summed as in EachSet.
void OneSetTwoOutputs(const float* x, const float* x2, const float* t, std::size_t padded, float* y) {
  Lanes a{}, b{}, c{}, d{};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
    const Lanes t0 = Load(t + i), t1 = Load(t + i + kLanes);
    a += Load(x + i) * t0;
    b += Load(x + i + kLanes) * t1;
    c += Load(x2 + i) * t0;
    d += Load(x2 + i + kLanes) * t1;
  }
  if (i < padded) {
    const Lanes t0 = Load(t + i);
    a += Load(x + i) * t0;
    c += Load(x2 + i) * t0;
  }
  y[0] = Sum(a + b);
  y[1] = Sum(c + d);
}

// Any number of sets at one output, one after another, two accumulators a set.
void EachSet(const float* x, const float* t, std::size_t padded, std::size_t sets, float* y) {
  for (std::size_t s = 0; s < sets; ++s, t += padded) {
    Lanes a{}, b{};
    std::size_t i = 0;
    for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
      a += Load(x + i) * Load(t + i);
      b += Load(x + i + kLanes) * Load(t + i + kLanes);
    }
    if (i < padded) a += Load(x + i) * Load(t + i);
    y[s] = Sum(a + b);
  }
}

}  // namespace

DecimatingFir::DecimatingFir(const std::vector<std::vector<float>>& taps, int decimation)
    : sets_(taps.size()), length_(taps.at(0).size()), decimation_(std::max(1, decimation)) {
  padded_ = (length_ + kLanes - 1) / kLanes * kLanes;
  taps_.assign(sets_ * padded_, 0.0f);
  // Tap k multiplies the sample k before the output's; stored oldest first, set after set, or
  // for four sets four lanes of each in turn (the order FourSets reads them).
  for (std::size_t s = 0; s < sets_; ++s)
    for (std::size_t k = 0; k < length_; ++k) {
      const std::size_t i = padded_ - 1 - k;
      taps_[sets_ == 4 ? (i / kLanes) * 4 * kLanes + s * kLanes + i % kLanes : s * padded_ + i] = taps[s][k];
    }
  Reset();
}

void DecimatingFir::Process(const float* in, std::size_t count, std::vector<float>& out) {
  const std::size_t kept = padded_ - 1;
  const std::size_t step = static_cast<std::size_t>(decimation_);
  // Appended straight from the input: a resize would first fill the block with zeros.
  buffer_.insert(buffer_.end(), in, in + count);
  std::size_t pos = kept + until_next_ - 1;  // the sample that completes the next output
  const std::size_t outputs = pos < buffer_.size() ? (buffer_.size() - 1 - pos) / step + 1 : 0;
  const std::size_t at = out.size();
  out.resize(at + outputs * sets_);
  float* y = out.data() + at;
  const float* t = taps_.data();
  for (std::size_t k = 0; k < outputs;) {
    const float* x = buffer_.data() + pos - kept;
    // Where two outputs remain, the one- and two-set kernels take both with one read of the taps.
    const bool two = k + 1 < outputs;
    std::size_t taken = 1;
    if (sets_ == 4) {
      FourSets(x, t, padded_, y);
    } else if (sets_ == 2 && two) {
      TwoSetsTwoOutputs(x, x + step, t, padded_, y);
      taken = 2;
    } else if (sets_ == 2) {
      TwoSets(x, t, padded_, y);
    } else if (sets_ == 1 && two) {
      OneSetTwoOutputs(x, x + step, t, padded_, y);
      taken = 2;
    } else {
      EachSet(x, t, padded_, sets_, y);
    }
    y += taken * sets_;
    k += taken;
    pos += taken * step;
  }
  until_next_ = pos - buffer_.size() + 1;
  buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(kept));
}

void DecimatingFir::Reset() {
  buffer_.assign(padded_ - 1, 0.0f);
  until_next_ = static_cast<std::size_t>(decimation_);
}

}  // namespace morvik
