#pragma once
// A fast arctangent for the frequency discriminators.
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace morvik {

// The angle of x + jy in radians, within 1e-5 of atan2 (a polynomial for the arctangent on
// 0..1 with the octant folded in), several times faster than the library's.
inline double FastArg(double y, double x) {
  const double ax = std::abs(x), ay = std::abs(y);
  const double big = std::max(ax, ay);
  if (big == 0.0) return 0.0;
  const double a = std::min(ax, ay) / big, s = a * a;
  double r = a * (0.9998660 + s * (-0.3302995 + s * (0.1801410 + s * (-0.0851330 + s * 0.0208351))));
  if (ay > ax) r = M_PI / 2 - r;
  if (x < 0.0) r = M_PI - r;
  return y < 0.0 ? -r : r;
}

// out[i] = FastArg(y[i], x[i]) for i < n: the same values bit for bit (the same operations in the
// same order, no fused multiply-add), four at a time where the processor has AVX.
void FastArgs(const double* y, const double* x, std::size_t n, double* out);

}  // namespace morvik
