#include "decode/sample_store.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"

namespace morvik::decode {

SampleStore::SampleStore() : prefix_(static_cast<std::size_t>(kCapacity)), hz_(static_cast<std::size_t>(kCapacity)),
      power_(static_cast<std::size_t>(kCapacity)) {}

std::complex<double> SampleStore::PrefixAt(double x) const {
  const double lo = static_cast<double>(Begin()), hi = static_cast<double>(end_ - 1);
  x = std::clamp(x, lo, hi);
  const auto i = static_cast<std::int64_t>(x);
  const double f = x - static_cast<double>(i);
  const std::complex<double>& a = prefix_[static_cast<std::size_t>(i & kMask)];
  if (f == 0.0 || i + 1 >= end_) return a;
  return a + f * (prefix_[static_cast<std::size_t>((i + 1) & kMask)] - a);
}

double SampleStore::HzOver(double a, double b, std::complex<double> noise_lag) const {
  if (b - a < 1e-3) b = a + 1e-3;
  return HzOfLag(PrefixAt(b) - PrefixAt(a) - (b - a) * noise_lag);
}

}  // namespace morvik::decode
