#include "decode/fax_chart_timing.h"

#include <algorithm>
#include <cmath>

#include "modes/fax_modes.h"

namespace morvik::decode {
namespace {

constexpr int kPeriodRows = 24, kPeriodMinRows = 4, kPeriodWidth = 256;
constexpr double kPeriodMinLikeness = 0.5;
constexpr int kStartMaxRows = 40;
constexpr double kWhiteVideo = 0.85, kWhiteRowShare = 0.9, kMinStripeShare = 0.015;
constexpr double kSectorMinShare = 0.03, kSectorMaxShare = 0.07;
constexpr double kNoisyWhiteRowShare = 0.6;
constexpr double kMinEdgeStep = 0.3;  // video, for the stripe's edge to be placed between pixels
constexpr int kMaxLag = 4;                     // pixels searched each way
constexpr double kMinEdgeLikeness = 0.8;       // normalised correlation of the edge profiles
constexpr int kFirstRows = 2;
constexpr double kGain = 0.25;                 // of the measured period error taken per row

std::vector<float> SampleRow(const FaxSampler& sample, double start, double period, int width) {
  std::vector<float> row(static_cast<std::size_t>(width));
  const double pixel = period / width;
  for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<float>(sample(start + x * pixel, start + (x + 1) * pixel));
  return row;
}

double Likeness(const std::vector<float>& a, const std::vector<float>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i] - ma, y = b[i] - mb;
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

int FindLinePeriod(const FaxSampler& sample, double from, double span, double working_rate) {
  int best = 0;
  double best_likeness = kPeriodMinLikeness;
  const int lpm_fastest = *std::max_element(std::begin(modes::kRadiofaxLpms), std::end(modes::kRadiofaxLpms));
  for (int lpm : modes::kRadiofaxLpms) {
    const double period = modes::RadiofaxLineSeconds(lpm) * working_rate;
    const int rows = std::min(kPeriodRows, static_cast<int>(span / period));
    if (rows < kPeriodMinRows) continue;
    // Pixels as long at every rate: longer ones would average more noise away and make a slower
    // rate's lines (two or four true lines each) look the more alike in a noisy chart.
    const int width = static_cast<int>(std::lround(kPeriodWidth * lpm_fastest / lpm));
    double sum = 0;
    std::vector<float> last = SampleRow(sample, from, period, width);
    for (int k = 1; k < rows; ++k) {
      std::vector<float> row = SampleRow(sample, from + k * period, period, width);
      sum += Likeness(last, row);
      last.swap(row);
    }
    const double likeness = sum / (rows - 1);
    // A slower rate's lines span two of a faster one's: the faster wins a tie.
    if (likeness > best_likeness + 0.02) {
      best_likeness = likeness;
      best = lpm;
    }
  }
  return best;
}

LineStart FindLineStart(const FaxSampler& sample, double from, double period, int width, double span) {
  const int rows = std::clamp(static_cast<int>(span / period), 1, kStartMaxRows);
  std::vector<int> white(static_cast<std::size_t>(width), 0);
  std::vector<double> mean(static_cast<std::size_t>(width), 0.0);
  for (int k = 0; k < rows; ++k) {
    const std::vector<float> row = SampleRow(sample, from + k * period, period, width);
    for (int x = 0; x < width; ++x) {
      white[static_cast<std::size_t>(x)] += row[static_cast<std::size_t>(x)] > kWhiteVideo;
      mean[static_cast<std::size_t>(x)] += row[static_cast<std::size_t>(x)] / rows;
    }
  }
  // A column is white when it is white in nearly every row, or, in noise, white on the whole.
  const int need = static_cast<int>(std::ceil(kWhiteRowShare * rows));
  std::vector<char> is_white(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i)
    is_white[static_cast<std::size_t>(i)] = white[static_cast<std::size_t>(i)] >= need ||
                                             (mean[static_cast<std::size_t>(i)] >= kWhiteVideo && white[static_cast<std::size_t>(i)] >= kNoisyWhiteRowShare * rows);
  // Runs of white columns, going round the line's end. The dead sector is 4.5 % of the line:
  // a run of about that width wins over longer ones (a white margin, detail too fine for the
  // channel that reads as white); failing one, the longest.
  int best_start = -1, best_length = 0, sector_start = -1, sector_length = 0;
  int x = 0;
  while (x < width && is_white[static_cast<std::size_t>(x)]) ++x;  // begin outside a run
  if (x == width) return {};
  for (int i = x; i < x + width;) {
    if (!is_white[static_cast<std::size_t>(i % width)]) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < x + width && is_white[static_cast<std::size_t>(i % width)]) ++i;
    const int length = i - start;
    if (length > best_length) best_length = length, best_start = start % width;
    if (length >= kSectorMinShare * width && length <= kSectorMaxShare * width && length > sector_length)
      sector_length = length, sector_start = start % width;
  }
  if (sector_start >= 0) best_start = sector_start, best_length = sector_length;
  if (best_start < 0 || best_length < kMinStripeShare * width) return {};
  // The stripe's leading edge to a fraction of a pixel: where the mean of the rows crosses half
  // way from what precedes the stripe to its white (pixel means stand at pixel centres).
  const auto at = [&](int i) { return mean[static_cast<std::size_t>(((i % width) + width) % width)]; };
  double inside = 0;
  const int inner = std::max(1, best_length - 4);
  for (int i = 0; i < inner; ++i) inside += at(best_start + 2 + i) / inner;
  const double before = (at(best_start - 4) + at(best_start - 3)) / 2;
  double edge = best_start;
  if (inside - before > kMinEdgeStep) {
    const double half = (inside + before) / 2;
    for (int i = best_start - 3; i <= best_start + 2; ++i) {
      if (at(i) >= half) {
        const double lo = at(i - 1), hi = at(i);
        edge = i - 0.5 + (hi > lo ? (half - lo) / (hi - lo) : 0.5);
        break;
      }
    }
  }
  return {edge * period / width, best_length * period / width};
}

bool FaxChartTiming::MeasureShift(const std::vector<float>& edge, double ee, const std::vector<float>& old, double& shift) const {
  double oo = 0;
  for (float o : old) oo += static_cast<double>(o) * o;
  if (oo <= 0 || old.size() != edge.size()) return false;
  double c[2 * kMaxLag + 1];
  int best = -kMaxLag;
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    // Float sums over one row, four at a time (they vectorise); a row holds a few thousand terms.
    const float* e = edge.data();
    const float* o = old.data();
    const int lo = std::max(0, lag), hi = std::min(width_, width_ + lag);
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int x = lo;
    for (; x + 4 <= hi; x += 4) {
      s0 += e[x] * o[x - lag];
      s1 += e[x + 1] * o[x + 1 - lag];
      s2 += e[x + 2] * o[x + 2 - lag];
      s3 += e[x + 3] * o[x + 3 - lag];
    }
    for (; x < hi; ++x) s0 += e[x] * o[x - lag];
    const double s = (s0 + s1) + (s2 + s3);
    c[lag + kMaxLag] = s;
    if (s > c[best + kMaxLag]) best = lag;
  }
  if (best == -kMaxLag || best == kMaxLag) return false;
  if (c[best + kMaxLag] / std::sqrt(ee * oo) < kMinEdgeLikeness) return false;
  const double l = c[best - 1 + kMaxLag], mid = c[best + kMaxLag], r = c[best + 1 + kMaxLag];
  const double curve = l - 2 * mid + r;
  shift = best + (curve < 0 ? 0.5 * (l - r) / curve : 0.0);
  return true;
}

FaxChartTiming::FaxChartTiming(int width, bool enabled, double initial_period, double range)
    : width_(width), enabled_(enabled), initial_(initial_period), range_(range), edges_(kHistory), periods_(kHistory, 0) {}

double FaxChartTiming::Correction(const std::vector<float>& row, double pixel, double period) {
  if (!enabled_) return 0;
  std::vector<float>& edge = edges_[static_cast<std::size_t>(rows_ % kHistory)];
  edge.assign(static_cast<std::size_t>(width_), 0.0f);
  for (int x = 1; x + 1 < width_; ++x) edge[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(x + 1)] - row[static_cast<std::size_t>(x - 1)];
  periods_[static_cast<std::size_t>(rows_ % kHistory)] = period;
  const int available = std::min(rows_, kCompareRows);
  ++rows_;
  if (rows_ < kFirstRows) return 0;
  double ee = 0;
  for (float e : edge) ee += static_cast<double>(e) * e;
  if (ee <= 0) return 0;
  // The row furthest back whose edges are still within reach and alike: the further back, the
  // finer the period it gives.
  double shift = 0;
  int m = 0;
  for (int back = available; back >= 1 && m == 0; back /= 2)
    if (MeasureShift(edge, ee, edges_[static_cast<std::size_t>((rows_ - 1 - back) % kHistory)], shift)) m = back;
  if (m == 0) return 0;
  // Content that moved right by `shift` pixels over the last m rows was sampled with periods
  // that add up to shift x pixel less than m true periods.
  double sampled = 0;
  for (int i = 1; i <= m; ++i) sampled += periods_[static_cast<std::size_t>((rows_ - i) % kHistory)];
  const double truth = (sampled + shift * pixel) / m;
  double next = period + kGain * (truth - period);
  next = std::clamp(next, initial_ * (1 - range_), initial_ * (1 + range_));
  return next - period;
}

void FaxRowPeriods::Add(double period) {
  if (rows_++ % stride_ != 0) return;
  if (kept_.size() == kKept) {
    for (std::size_t i = 0; i < kKept / 2; ++i) kept_[i] = kept_[2 * i];
    kept_.resize(kKept / 2);
    stride_ *= 2;
    if ((rows_ - 1) % stride_ != 0) return;
  }
  kept_.push_back(period);
}

void FaxRowPeriods::Clear() {
  kept_.clear();
  rows_ = 0;
  stride_ = 1;
}

double FaxRowPeriods::Median() const {
  if (kept_.empty()) return 0;
  std::vector<double> v = kept_;
  const auto mid = v.begin() + static_cast<long>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace morvik::decode
