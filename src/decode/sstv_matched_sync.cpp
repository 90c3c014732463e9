#include "decode/sstv_matched_sync.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

constexpr std::int64_t kPiece = 30;      // 5 ms: a 200 Hz wide look at the tone
constexpr std::int64_t kCoarseStep = 3;  // the search in 0.5 ms steps, then sample by sample
constexpr std::int64_t kFloorStep = 12;  // the floor from a window every 2 ms

}  // namespace

std::optional<MatchedSync> FindMatchedSync(const SampleStore& store, const MatchedSyncSearch& s) {
  const double lo = std::min(s.line_from, s.predicted - s.tolerance);
  const double hi = std::max(s.line_to, s.predicted + s.tolerance + s.length);
  const auto first = static_cast<std::int64_t>(std::floor(lo)), last = static_cast<std::int64_t>(std::ceil(hi));
  if (s.length < 1 || !store.Holds(static_cast<double>(first), static_cast<double>(last))) return std::nullopt;
  // The window: whole 5 ms pieces (a shorter sync, one piece its own length).
  const std::int64_t piece = std::clamp<std::int64_t>(std::llround(s.length), 1, kPiece);
  const std::int64_t pieces = std::max<std::int64_t>(1, std::llround(s.length / static_cast<double>(piece)));
  const std::int64_t window = piece * pieces;
  const std::int64_t n = last - first + 1;
  if (n <= window) return std::nullopt;
  // Running sums of the band signal turned down by the tone (the turn renormalised now and then).
  std::vector<std::complex<double>> sum(static_cast<std::size_t>(n + 1));
  const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * s.hz / kWorkingRateHz);
  std::complex<double> rot{1.0, 0.0};
  for (std::int64_t k = 0; k < n; ++k) {
    sum[static_cast<std::size_t>(k + 1)] = sum[static_cast<std::size_t>(k)] + std::complex<double>(store.Band(first + k)) * rot;
    rot *= turn;
    if ((k & 255) == 255) rot /= std::abs(rot);
  }
  const auto energy = [&](std::int64_t m) {  // the window starting at first + m
    double e = 0;
    for (std::int64_t i = 0; i < pieces; ++i)
      e += std::norm(sum[static_cast<std::size_t>(m + (i + 1) * piece)] - sum[static_cast<std::size_t>(m + i * piece)]);
    return e;
  };
  const std::int64_t from = std::max<std::int64_t>(0, std::llround(s.predicted - s.tolerance) - first);
  const std::int64_t to = std::min<std::int64_t>(n - window, std::llround(s.predicted + s.tolerance) - first);
  if (to < from) return std::nullopt;
  std::int64_t best = from;
  double best_energy = -1;
  for (std::int64_t m = from; m <= to; m += kCoarseStep)
    if (const double e = energy(m); e > best_energy) best_energy = e, best = m;
  for (std::int64_t m = std::max(from, best - kCoarseStep + 1); m <= std::min(to, best + kCoarseStep - 1); ++m)
    if (const double e = energy(m); e > best_energy) best_energy = e, best = m;
  // The floor: the window over the line, away from the searched span and the sync's own tail.
  std::vector<double> floor;
  const std::int64_t line_a = std::max<std::int64_t>(0, std::llround(s.line_from) - first);
  const std::int64_t line_b = std::min<std::int64_t>(n - window, std::llround(s.line_to) - first - window);
  for (std::int64_t m = line_a; m <= line_b; m += kFloorStep)
    if (m + window <= from || m >= to + window) floor.push_back(energy(m));
  if (floor.size() < 4) return std::nullopt;
  std::nth_element(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(floor.size() / 2), floor.end());
  const double median = floor[floor.size() / 2];
  double power = 0;
  for (std::int64_t k = first + best; k < first + best + window; ++k) power += store.Power(k);
  const double line_power = MedianPower(store, s.line_from, s.line_to);
  return MatchedSync{.start = static_cast<double>(first + best), .contrast = median > 0 ? best_energy / median : 0.0,
                     .share = power > 0 ? best_energy / static_cast<double>(piece) / power : 0.0,
                     .loudness = line_power > 0 ? power / static_cast<double>(window) / line_power : 0.0};
}

}  // namespace morvik::decode
