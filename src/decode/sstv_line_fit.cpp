/*
 * Holds one sync position per line and refits origin and period after every addition. Medians give
 * a starting line that stray syncs barely move, and least squares then sharpens it over the syncs
 * close to it. Predictions use the latest fit or, before the first sync, the prior origin and the
 * starting period. The points stay sorted by line, which the slope window and the inlier run count
 * rely on.
 */
#include "decode/sstv_line_fit.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

// Bounds the cost of each refit: 48 syncs give at most 48 x 47 / 2 = 1128 slopes.
constexpr std::size_t kMostPairsPoints = 48;  // pairwise slopes from the latest this many syncs
constexpr double kInlierMs = 1.5;             // a sync this close to the line counts in the fit

// Reorders `v`, which must not be empty; an even count gives the upper of the two middle values.
double Median(std::vector<double>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

LineFit::LineFit(double nominal_period, double max_clock_error, double fixed_period)
    : nominal_(nominal_period), max_error_(max_clock_error), fixed_(fixed_period),
      period_(fixed_period > 0 ? fixed_period : nominal_period) {}

int LineFit::LineAt(double position) const {
  return static_cast<int>(std::lround((position - origin_) / period_));
}

int LineFit::NearestLine(int line) const {
  int best = -1;
  for (const auto& p : points_)
    if (best < 0 || std::abs(p.line - line) < std::abs(best - line)) best = p.line;
  return best;
}

int LineFit::MostInliersWithin(int span) const {
  const double inlier = kInlierMs * kWorkingRateHz / 1000.0;
  std::vector<int> lines;
  for (const auto& p : points_)
    if (std::abs(p.t - Predict(p.line)) <= inlier) lines.push_back(p.line);
  int most = 0;
  for (std::size_t i = 0, j = 0; j < lines.size(); ++j) {
    while (lines[j] - lines[i] >= span) ++i;
    most = std::max(most, static_cast<int>(j - i + 1));
  }
  return most;
}

void LineFit::Add(int line, double sync_start) {
  // Keep lines in order; a second sync on one line keeps the one closer to the fit.
  for (auto& p : points_)
    if (p.line == line) {
      // Both distances are taken from the fit as it stood before this sync.
      if (std::abs(sync_start - Predict(line)) < std::abs(p.t - Predict(line))) p.t = sync_start;
      Refit();
      return;
    }
  points_.push_back({line, sync_start});
  std::sort(points_.begin(), points_.end(), [](const Point& a, const Point& b) { return a.line < b.line; });
  Refit();
}

void LineFit::AddNew(std::span<const int> lines, std::span<const double> sync_starts) {
  for (std::size_t i = 0; i < lines.size() && i < sync_starts.size(); ++i) points_.push_back({lines[i], sync_starts[i]});
  std::sort(points_.begin(), points_.end(), [](const Point& a, const Point& b) { return a.line < b.line; });
  Refit();
}

void LineFit::Refit() {
  const std::size_t n = points_.size();
  if (n == 0) return;
  double period = fixed_ > 0 ? fixed_ : period_;
  if (fixed_ <= 0 && n >= 2) {
    // Median of the slopes between pairs among the latest syncs.
    const std::size_t first = n > kMostPairsPoints ? n - kMostPairsPoints : 0;
    std::vector<double> slopes;
    // Lines are distinct and ascending, so the divisor is never zero.
    for (std::size_t i = first; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        slopes.push_back((points_[j].t - points_[i].t) / (points_[j].line - points_[i].line));
    period = Median(slopes);
  }
  const double lo = nominal_ * (1 - max_error_), hi = nominal_ * (1 + max_error_);
  if (fixed_ <= 0) period = std::clamp(period, lo, hi);
  std::vector<double> icpt;
  icpt.reserve(n);
  for (const auto& p : points_) icpt.push_back(p.t - p.line * period);
  double origin = Median(icpt);
  // Least squares over the syncs near that line, twice.
  const double inlier = kInlierMs * kWorkingRateHz / 1000.0;
  // The second pass picks its syncs anew, by the line the first one found.
  for (int pass = 0; pass < 2; ++pass) {
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& p : points_) {
      if (std::abs(p.t - (origin + p.line * period)) > inlier) continue;
      sw += 1, sx += p.line, sy += p.t, sxx += double(p.line) * p.line, sxy += p.line * p.t;
    }
    if (sw < 1) break;
    const double det = sw * sxx - sx * sx;
    // With fewer than three close syncs the median period stands and only the origin moves.
    if (fixed_ <= 0 && sw >= 3 && det > 0) {
      period = std::clamp((sw * sxy - sx * sy) / det, lo, hi);
    }
    // Taken from the period after clamping, so the line still passes through the mean of the close
    // syncs.
    origin = (sy - period * sx) / sw;
  }
  // Stored before the residuals are measured, because Predict reads both.
  period_ = period;
  origin_ = origin;
  int in = 0;
  double ss = 0;
  for (const auto& p : points_) {
    const double r = p.t - Predict(p.line);
    if (std::abs(r) <= inlier) ++in, ss += r * r;
  }
  inliers_ = in;
  rms_ = in > 0 ? std::sqrt(ss / in) : 0;
}

}  // namespace morvik::decode
