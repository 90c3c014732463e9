#pragma once
// Line timing of a radiofax chart from the chart itself: its line rate from how alike
// successive lines are, its line start from the dead sector (the white stripe every line begins
// with), and the sound-card clock from how its vertical edges move from row to row.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "decode/state_hash.h"

namespace morvik::decode {

// Mean video over an interval of working samples.
using FaxSampler = std::function<double(double begin, double end)>;

// The standard line rate whose lines, over `span` working samples from `from`, are most alike;
// 0 when none is clearly periodic.
int FindLinePeriod(const FaxSampler& sample, double from, double span, double working_rate);

// Where lines begin, in working samples after `from`: the leading edge of the stripe that is
// white in nearly every line (the dead sector), and the stripe's length; both 0 when there is none.
struct LineStart {
  double offset = 0, stripe = 0;
};
LineStart FindLineStart(const FaxSampler& sample, double from, double period, int width, double span);

// Refines the line period row by row: each row's vertical edges are compared with those of a
// row some lines before; the shift between them, over the period each row was sampled with,
// gives the true period. Rows are not held: each row's correction applies to the rows after it.
class FaxChartTiming {
 public:
  // `initial_period`: the period the chart starts with; the refined one stays within `range`
  // (a fraction) of it.
  FaxChartTiming(int width, bool enabled, double initial_period, double range);
  // Takes the row just sampled (video 0..1) with `pixel` working samples a pixel and `period`;
  // returns the change to make to the period for the next row.
  double Correction(const std::vector<float>& row, double pixel, double period);

 private:
  // The shift of `edge` against `old` in pixels, when their correlation peaks clearly in reach.
  bool MeasureShift(const std::vector<float>& edge, double ee, const std::vector<float>& old, double& shift) const;
  static constexpr int kHistory = 17, kCompareRows = 16;  // a row against the one 16 before
  int width_;
  bool enabled_;
  double initial_, range_;
  int rows_ = 0;
  std::vector<std::vector<float>> edges_;  // kHistory rows of edge profiles, a ring
  std::vector<double> periods_;            // the period each of them was sampled with
};

// The period the rows of a chart were sampled with, as a whole: the median over its rows, so a
// few rows of something else at its end (a stop signal missed, noise) that pull the refinement
// do not stand for the chart. Memory stays bounded: past kKept rows every other one is kept.
class FaxRowPeriods {
 public:
  void Add(double period);
  void Clear();
  // The median; 0 before any row.
  double Median() const;

 private:
  static constexpr std::size_t kKept = 1024;
  std::vector<double> kept_;
  std::int64_t rows_ = 0, stride_ = 1;

 public:
  void AddState(StateHash& h) const { h.Add(kept_, rows_, stride_); }
};

}  // namespace morvik::decode
