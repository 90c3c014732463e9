/*
 * Keeps the tuning offset as the median of a sliding window of accepted measurements.
 */
#include "decode/sstv_tuning.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik::decode {

void TuningOffset::Add(double hz) {
  // Written as a negated comparison so that NaN, which nth_element cannot order, is refused too.
  if (!(std::abs(hz) <= kLargestHz)) return;
  recent_.push_back(hz);
  if (recent_.size() > kHeld) recent_.pop_front();
  std::vector<double> v(recent_.begin(), recent_.end());
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  hz_ = v[v.size() / 2];
}

void TuningOffset::Set(double hz) {
  recent_.clear();
  if (std::abs(hz) <= kLargestHz) Add(hz);
}

}  // namespace morvik::decode
