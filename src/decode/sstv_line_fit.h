#pragma once
// The line timing of one picture from all its syncs: sync start = origin + line x period, fitted
// robustly (a median of pairwise slopes and of intercepts, then least squares over the syncs that
// lie close to that line), so false syncs, lost ones and fades do not move it. The fitted period
// against the mode's own gives the sound card's clock error, which straightens the picture.
#include <span>
#include <vector>

namespace morvik::decode {

class LineFit {
 public:
  // `nominal_period`: the mode's line period in working samples; the fitted one stays within
  // `max_clock_error` of it. `fixed_period`: a known period (a given clock error, or no slant
  // correction): only the origin is fitted.
  LineFit(double nominal_period, double max_clock_error, double fixed_period = 0);

  void Add(int line, double sync_start);
  // Syncs on lines that hold none yet, each on a line of its own: the same fit as adding them one
  // by one, worked out once.
  void AddNew(std::span<const int> lines, std::span<const double> sync_starts);
  // The line a sync at `position` would belong to, and how far off that line's prediction it is
  // (positions).
  int LineAt(double position) const;
  double Predict(double line) const { return origin_ + line * period_; }
  double Period() const { return period_; }
  double Origin() const { return origin_; }
  int Count() const { return static_cast<int>(points_.size()); }
  int Inliers() const { return inliers_; }
  double RmsResidual() const { return rms_; }
  int LastLine() const { return points_.empty() ? -1 : points_.back().line; }
  // The most syncs close to the fitted line (inliers) among any `span` consecutive lines.
  int MostInliersWithin(int span) const;
  // The line nearest `line` that has a sync; -1 without any.
  int NearestLine(int line) const;
  // The origin as a prior before any sync (a header's end).
  void SetPrior(double origin) { origin_ = origin; }

 private:
  struct Point {
    int line;
    double t;
  };
  void Refit();

  double nominal_, max_error_, fixed_;
  double period_, origin_ = 0;
  int inliers_ = 0;
  double rms_ = 0;
  std::vector<Point> points_;
};

}  // namespace morvik::decode
