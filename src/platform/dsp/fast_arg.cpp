#include "platform/dsp/fast_arg.h"

#include <cstdint>
#include <cstring>

namespace morvik {
namespace {

using Doubles = double __attribute__((vector_size(32)));
using Bits = std::int64_t __attribute__((vector_size(32)));

// FastArg's steps on four lanes; each branch becomes a select on the lane's own condition.
[[gnu::target("avx")]] void FastArgsWide(const double* y, const double* x, std::size_t n, double* out) {
  const Bits magnitude = Bits{} + INT64_MAX;  // every bit but the sign
  const Doubles zero{}, one = zero + 1.0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Doubles vy, vx;
    std::memcpy(&vy, y + i, sizeof vy);
    std::memcpy(&vx, x + i, sizeof vx);
    const Doubles ax = reinterpret_cast<Doubles>(reinterpret_cast<Bits>(vx) & magnitude);
    const Doubles ay = reinterpret_cast<Doubles>(reinterpret_cast<Bits>(vy) & magnitude);
    const Doubles big = ax < ay ? ay : ax;      // std::max(ax, ay)
    const Doubles small = ay < ax ? ay : ax;    // std::min(ax, ay)
    const Bits none = big == zero;
    const Doubles a = small / (none ? one : big), s = a * a;  // no 0 / 0 in the lanes left at 0
    Doubles r = a * (0.9998660 + s * (-0.3302995 + s * (0.1801410 + s * (-0.0851330 + s * 0.0208351))));
    r = ay > ax ? M_PI / 2 - r : r;
    r = vx < zero ? M_PI - r : r;
    r = vy < zero ? -r : r;
    r = none ? zero : r;
    std::memcpy(out + i, &r, sizeof r);
  }
  for (; i < n; ++i) out[i] = FastArg(y[i], x[i]);
}

}  // namespace

void FastArgs(const double* y, const double* x, std::size_t n, double* out) {
  static const bool wide = __builtin_cpu_supports("avx");
  if (wide) {
    FastArgsWide(y, x, n, out);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = FastArg(y[i], x[i]);
}

}  // namespace morvik
