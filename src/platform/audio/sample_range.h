#pragma once
// Whether a block of samples lies wholly within full scale, -1..1 (a NaN does not), four at a
// time: audio read from integer formats always does, so the check that guards the filters
// against impossible values is the only cost they pay.
#include <cstddef>
#include <cstring>

namespace morvik {

inline bool WithinFullScale(const float* x, std::size_t n) {
  using Lanes = float __attribute__((vector_size(16)));
  using Mask = int __attribute__((vector_size(16)));
  Mask ok = {-1, -1, -1, -1};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes v;
    std::memcpy(&v, x + i, sizeof v);
    ok &= (v >= -1.0f) & (v <= 1.0f);
  }
  bool all = (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
  for (; i < n; ++i) all &= x[i] >= -1.0f && x[i] <= 1.0f;
  return all;
}

}  // namespace morvik
