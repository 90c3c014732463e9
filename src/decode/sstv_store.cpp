/*
 * Answers questions about a span by subtracting two running totals, read from rings indexed by the
 * low bits of the position. HzOver takes totals interpolated between samples; SpreadOver counts
 * whole samples only.
 */
#include "decode/sstv_store.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"

namespace morvik::decode {

SampleStore::SampleStore()
    : prefix_(static_cast<std::size_t>(kCapacity)), power_prefix_(static_cast<std::size_t>(kCapacity)),
      square_prefix_(static_cast<std::size_t>(kCapacity)),
      wild_prefix_(static_cast<std::size_t>(kCapacity)), hz_(static_cast<std::size_t>(kCapacity)),
      power_(static_cast<std::size_t>(kCapacity)) {}

std::complex<double> SampleStore::PrefixAt(double x) const {
  const double lo = static_cast<double>(Begin()), hi = static_cast<double>(end_ - 1);
  // Positions outside the held range read as its nearest end, so at least one sample must have
  // been pushed.
  x = std::clamp(x, lo, hi);
  const auto i = static_cast<std::int64_t>(x);
  const double f = x - static_cast<double>(i);
  const std::complex<double>& a = prefix_[static_cast<std::size_t>(i & kMask)];
  // The newest sample has no successor: the next slot may still hold the oldest total.
  if (f == 0.0 || i + 1 >= end_) return a;
  // At x = 10.25 this is total 10 plus a quarter of lag product 11.
  return a + f * (prefix_[static_cast<std::size_t>((i + 1) & kMask)] - a);
}

double SampleStore::HzOver(double a, double b, std::complex<double> noise_lag) const {
  if (b - a < 1e-3) b = a + 1e-3;
  // The sum needs no division by the length, which leaves its angle alone, but the noise must grow
  // with the span.
  return HzOfLag(PrefixAt(b) - PrefixAt(a) - (b - a) * noise_lag);
}

SampleStore::Spread SampleStore::SpreadOver(double a, double b) const {
  // Rounds inwards: 10.2 to 13.7 gives samples 11 to 13.
  const auto first = std::max(static_cast<std::int64_t>(std::ceil(a)), Begin());
  const auto last = std::min(static_cast<std::int64_t>(std::floor(b)), end_ - 1);
  if (last < first) return {};
  const std::size_t j = static_cast<std::size_t>(last & kMask);
  Spread s{.samples = static_cast<int>(last - first + 1), .power = power_prefix_[j], .square = square_prefix_[j],
           .wild = static_cast<int>(wild_prefix_[j])};
  // The sample before the first: still held (its slot is the next one to be written) or none.
  if (first > 0) {
    const std::size_t i = static_cast<std::size_t>((first - 1) & kMask);
    s.power -= power_prefix_[i];
    s.square -= square_prefix_[i];
    // Subtracted while unsigned, so the difference survives the counter wrapping.
    s.wild = static_cast<int>(wild_prefix_[j] - wild_prefix_[i]);
  }
  return s;
}

}  // namespace morvik::decode
