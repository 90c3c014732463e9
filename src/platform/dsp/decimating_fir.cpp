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

// The same two kernels in 8-lane AVX registers where the processor has them: each register holds
// two of the 4-lane accumulators above side by side, so every product and sum is the same one,
// in the same order, and the outputs are bit for bit those of the 4-lane kernels (AVX alone
// brings no fused multiply-add that would round differently).
using Wide = float __attribute__((vector_size(32)));

[[gnu::target("avx")]] Wide LoadWide(const float* p) {
  Wide v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::target("avx")]] float SumHalves(Wide v) {
  const Lanes lo{v[0], v[1], v[2], v[3]}, hi{v[4], v[5], v[6], v[7]};
  return Sum(lo + hi);
}

[[gnu::target("avx")]] void TwoSetsTwoOutputsWide(const float* x, const float* x2, const float* t, std::size_t padded,
                                                  float* y) {
  const float* u = t + padded;
  Wide ab{}, cd{}, ab2{}, cd2{};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
    const Wide t0 = LoadWide(t + i), u0 = LoadWide(u + i), v = LoadWide(x + i), v2 = LoadWide(x2 + i);
    ab += v * t0;
    cd += v * u0;
    ab2 += v2 * t0;
    cd2 += v2 * u0;
  }
  if (i < padded) {
    const Lanes t0 = Load(t + i), u0 = Load(u + i), v = Load(x + i), v2 = Load(x2 + i);
    const Lanes a = Lanes{ab[0], ab[1], ab[2], ab[3]} + v * t0, c = Lanes{cd[0], cd[1], cd[2], cd[3]} + v * u0;
    const Lanes a2 = Lanes{ab2[0], ab2[1], ab2[2], ab2[3]} + v2 * t0, c2 = Lanes{cd2[0], cd2[1], cd2[2], cd2[3]} + v2 * u0;
    ab = Wide{a[0], a[1], a[2], a[3], ab[4], ab[5], ab[6], ab[7]};
    cd = Wide{c[0], c[1], c[2], c[3], cd[4], cd[5], cd[6], cd[7]};
    ab2 = Wide{a2[0], a2[1], a2[2], a2[3], ab2[4], ab2[5], ab2[6], ab2[7]};
    cd2 = Wide{c2[0], c2[1], c2[2], c2[3], cd2[4], cd2[5], cd2[6], cd2[7]};
  }
  y[0] = SumHalves(ab);
  y[1] = SumHalves(cd);
  y[2] = SumHalves(ab2);
  y[3] = SumHalves(cd2);
}

[[gnu::target("avx")]] void OneSetTwoOutputsWide(const float* x, const float* x2, const float* t, std::size_t padded,
                                                 float* y) {
  Wide ab{}, cd{};
  std::size_t i = 0;
  for (; i + 2 * kLanes <= padded; i += 2 * kLanes) {
    const Wide t0 = LoadWide(t + i);
    ab += LoadWide(x + i) * t0;
    cd += LoadWide(x2 + i) * t0;
  }
  if (i < padded) {
    const Lanes t0 = Load(t + i);
    const Lanes a = Lanes{ab[0], ab[1], ab[2], ab[3]} + Load(x + i) * t0;
    const Lanes c = Lanes{cd[0], cd[1], cd[2], cd[3]} + Load(x2 + i) * t0;
    ab = Wide{a[0], a[1], a[2], a[3], ab[4], ab[5], ab[6], ab[7]};
    cd = Wide{c[0], c[1], c[2], c[3], cd[4], cd[5], cd[6], cd[7]};
  }
  y[0] = SumHalves(ab);
  y[1] = SumHalves(cd);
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
    : sets_(taps.size()), length_(taps.at(0).size()), decimation_(std::max(1, decimation)),
      wide_(__builtin_cpu_supports("avx")) {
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
      (wide_ ? TwoSetsTwoOutputsWide : TwoSetsTwoOutputs)(x, x + step, t, padded_, y);
      taken = 2;
    } else if (sets_ == 2) {
      TwoSets(x, t, padded_, y);
    } else if (sets_ == 1 && two) {
      (wide_ ? OneSetTwoOutputsWide : OneSetTwoOutputs)(x, x + step, t, padded_, y);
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

std::size_t DecimatingFir::Pass(std::int64_t count) {
  const auto n = static_cast<std::size_t>(count), step = static_cast<std::size_t>(decimation_);
  if (n < until_next_) {
    until_next_ -= n;
    return 0;
  }
  const std::size_t outputs = (n - until_next_) / step + 1;
  until_next_ = until_next_ + outputs * step - n;
  return outputs;
}

void DecimatingFir::Reset() {
  buffer_.assign(padded_ - 1, 0.0f);
  until_next_ = static_cast<std::size_t>(decimation_);
}

}  // namespace morvik
