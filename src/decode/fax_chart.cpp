#include "decode/fax_chart.h"

#include <algorithm>

namespace morvik::decode {
namespace {

// How far the chart's own edges may move the period from where it began.
constexpr double kRefineAfterPhasing = 100e-6, kRefineWithout = 0.01;
// Pixel averaging on a noisy chart (signal-to-noise ratio measured over its phasing).
constexpr double kSmoothBelowDb = 20.0, kNoisyWindowSeconds = 0.0007;
// Peaking of clean charts: v + k (2 v - left - right), k up to kSharpen above kSharpAboveDb.
constexpr double kSharpAboveDb = 25.0, kSharpen = 0.5, kSharpenNoisy = 0.2, kBandBlurSeconds = 0.0003;

}  // namespace

FaxRowSampling FaxChart::Begin(int width, double line0, double period, double nominal, double lead_snr, bool after_phasing,
                               bool refine) {
  const double wr = band_.Rate();
  width_ = width;
  next_start_ = line0;
  period_ = period;
  nominal_ = nominal;
  row_periods_.Clear();
  values_.assign(static_cast<std::size_t>(width_), 0.0f);
  // Matched to the noise measured over the start and phasing signals: below 20 dB each pixel is
  // averaged over 0.7 ms (the noise costs more than the edges); above, the blur of the band
  // (about 0.3 ms) is taken back from rows whose pixels are that short.
  FaxRowSampling sampling;
  const double pixel_seconds = period / wr / width_;
  sampling.window = lead_snr < kSmoothBelowDb ? kNoisyWindowSeconds * wr : 0.0;
  const double sharpen = lead_snr >= kSharpAboveDb ? kSharpen : lead_snr >= kSmoothBelowDb ? kSharpenNoisy : 0.0;
  sampling.sharpen = sharpen * std::min(1.0, kBandBlurSeconds / pixel_seconds);
  // After phasing the period is known to a few ppm: the chart refines it within 100 ppm; a
  // chart entered without phasing may need the whole of a sound card's error.
  const double range = after_phasing ? kRefineAfterPhasing : kRefineWithout;
  timing_ = std::make_unique<FaxChartTiming>(width_, refine, period, range);
  return sampling;
}

std::optional<double> FaxChart::Advance(double have, bool final, double stop_at, double lost_at, double count,
                                        const FaxRowSampling& sampling, FaxRowSink& sink) {
  for (;;) {
    const double end = next_start_ + period_ * (final ? kFaxLastLineShare : 1.0);
    if (stop_at >= 0 && next_start_ + period_ / 2 > stop_at) return stop_at;
    if (lost_at >= 0 && next_start_ > lost_at) return lost_at;
    if (end > have) break;
    band_.SampleRow(next_start_, period_ / width_, sampling, values_);
    sink.Row(values_);
    row_periods_.Add(period_);
    if (timing_) period_ += timing_->Correction(values_, period_ / width_, period_);
    next_start_ += period_;
  }
  if (final) return std::min<double>(next_start_, count);
  return std::nullopt;
}

}  // namespace morvik::decode
