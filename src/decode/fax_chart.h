#pragma once
// The rows of a radiofax chart: one a line period from the first line's start, the period
// refined row by row from the chart's own edges; pixels averaged or peaked as the noise measured
// before the chart calls for.
#include <memory>
#include <optional>
#include <vector>

#include "decode/fax_band.h"
#include "decode/fax_chart_timing.h"

#include "decode/state_hash.h"

namespace morvik::decode {

// Where a fax picture's rows go, 0 black to 1 white.
class FaxRowSink {
 public:
  virtual ~FaxRowSink() = default;
  virtual void Row(const std::vector<float>& values) = 0;
};

class FaxChart {
 public:
  explicit FaxChart(const FaxBand& band) : band_(band) {}

  // A chart of `width` pixels a row from `line0`, lines `period` long (nominally `nominal`);
  // `lead_snr_db`: the noise measured before it; `after_phasing`: the period was measured to a
  // few ppm; `refine`: the chart's edges may correct the period. Returns how its pixels are taken.
  FaxRowSampling Begin(int width, double line0, double period, double nominal, double lead_snr_db, bool after_phasing,
                       bool refine);
  // Gives out every row whose audio has come up to working sample `have` (with `final`, the
  // stream has ended: a line nearly whole is kept). Returns where the chart ended, if it did: at
  // `stop_at` (a stop signal, or -1), `lost_at` (the tone lost, or -1), or at the stream's end
  // `count`.
  std::optional<double> Advance(double have, bool final, double stop_at, double lost_at, double count,
                                const FaxRowSampling& sampling, FaxRowSink& sink);
  // The period the rows were sampled with: the typical row's.
  double AppliedPeriod() const { return row_periods_.Median() > 0 ? row_periods_.Median() : period_; }
  double NominalPeriod() const { return nominal_; }
  void End() { timing_.reset(); }

 private:
  const FaxBand& band_;
  int width_ = 0;
  double next_start_ = 0, period_ = 0, nominal_ = 1;
  std::unique_ptr<FaxChartTiming> timing_;
  FaxRowPeriods row_periods_;
  std::vector<float> values_;

 public:
  // Between charts (the timing of one is gone with it).
  void AddState(StateHash& h) const {
    h.Add(timing_ != nullptr, width_, next_start_, period_, nominal_);
    row_periods_.AddState(h);
  }
};

}  // namespace morvik::decode
