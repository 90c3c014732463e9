/*
 * Fills a window point by point, then divides by its sum.
 */
#include "platform/dsp/window_weights.h"

#include <algorithm>
#include <cmath>

namespace morvik {

std::vector<float> WindowWeights(double length, bool hann) {
  const int n = std::max(1, static_cast<int>(std::lround(length)));
  std::vector<float> w(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    // The + 1 offsets keep the end points above zero: n = 3 gives squares 0.5, 1, 0.5, so weights
    // 0.25, 0.5, 0.25.
    const double s = std::sin(M_PI * (k + 1) / (n + 1));
    w[static_cast<std::size_t>(k)] = hann ? static_cast<float>(s * s) : 1.0f;
    sum += w[static_cast<std::size_t>(k)];
  }
  for (float& v : w) v = static_cast<float>(v / sum);
  return w;
}

}  // namespace morvik
