/*
 * Turns stored phase steps into frequency, video and whole rows. MeanHz sums the steps a stretch
 * covers and takes one angle; PixelValue removes the tuning offset and scales the result, and
 * DarkShare and SampleRow build on it. Steps not yet stored or already overwritten are left out of
 * the sum, so a stretch wholly outside the ring reads as black. SetOffsetFrom affects every later
 * read, even of steps stored before it.
 */
#include "decode/fax_band.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/fast_arg.h"

namespace morvik::decode {
namespace {

// The ring's size must stay a power of two, as Slot wraps an index with a mask.
constexpr int kRingBits = 18;                // 43 s of working samples
constexpr double kMaxTuningErrorHz = 150.0;  // measured beyond this: taken as a fault, not used

// The median of measured errors; NaN when too few.
double TuningError(std::vector<double>& hz) {
  // NaN has no order, so it must go before nth_element compares values.
  hz.erase(std::remove_if(hz.begin(), hz.end(), [](double v) { return std::isnan(v); }), hz.end());
  if (hz.size() < 4) return std::nan("");
  std::nth_element(hz.begin(), hz.begin() + static_cast<long>(hz.size() / 2), hz.end());
  return hz[hz.size() / 2];
}

}  // namespace

double GivenFaxPeriod(const FaxOptions& options, double nominal) {
  // A known clock error wins over the straighten option: 50 ppm on a period of 6000 gives 6000.3.
  if (options.clock_ppm) return nominal * (1 + *options.clock_ppm * 1e-6);
  if (!options.straighten) return nominal;
  return 0;  // measured
}

FaxBand::FaxBand(double working_rate)
    : wr_(working_rate),
      ring_(std::size_t{1} << kRingBits),
      power_(ring_.size(), 0.0f),
      flags_(ring_.size(), 0),
      mask_(ring_.size() - 1) {}

void FaxBand::SetOffsetFrom(std::vector<double> black_errors, std::vector<double> white_errors) {
  const double black_error = TuningError(black_errors), white_error = TuningError(white_errors);
  offset_hz_ = 0;
  if (std::isnan(black_error) || std::isnan(white_error)) return;
  const double offset = (black_error + white_error) / 2;
  if (std::abs(offset) <= kMaxTuningErrorHz) offset_hz_ = offset;
}

double FaxBand::MeanHz(double a, double b) const {
  std::complex<double> acc = 0;
  // Step i covers the time from i - 1 to i. From 2.25 to 4.5, steps 3, 4 and 5 weigh 0.75, 1 and
  // 0.5.
  const std::int64_t first = static_cast<std::int64_t>(std::floor(a)) + 1;
  const std::int64_t last = static_cast<std::int64_t>(std::floor(b)) + 1;
  const std::int64_t oldest = n_ - static_cast<std::int64_t>(ring_.size()) + 1;
  for (std::int64_t i = std::max(first, oldest); i <= last && i < n_; ++i) {
    const double lo = std::max(a, static_cast<double>(i - 1)), hi = std::min(b, static_cast<double>(i));
    if (hi > lo) {
      const std::complex<float> p = ring_[Slot(i)];
      acc += std::complex<double>(p.real(), p.imag()) * (hi - lo);
    }
  }
  if (!(std::norm(acc) >= 1e-24)) return std::nan("");  // NaN steps too
  return FastArg(acc.imag(), acc.real()) * wr_ / (2 * M_PI);
}

double FaxBand::PixelValue(double a, double b) const {
  const double hz = MeanHz(a, b);
  if (std::isnan(hz)) return 0.0;
  return (hz - offset_hz_ - modes::kRadiofax.black_hz) / FaxVideoSpanHz();
}

double FaxBand::DarkShare(double a, double b) const {
  const double step = std::max(1.0, wr_ * 0.001);
  int dark = 0, all = 0;
  // A tail shorter than one step is not judged, and a step without tone counts as dark.
  for (double t = a; t + step <= b; t += step, ++all) dark += PixelValue(t, t + step) < 0.4;
  return all ? static_cast<double>(dark) / all : 0.0;
}

void FaxBand::SampleRow(double start, double pixel, const FaxRowSampling& sampling, std::vector<float>& values) const {
  const int width = static_cast<int>(values.size());
  const double window = sampling.window > 0 ? sampling.window : pixel;
  // Negative when the window is shorter than the pixel, which narrows the stretch about the same
  // centre.
  const double margin = (window - pixel) / 2;
  for (int x = 0; x < width; ++x) {
    const double a = start + x * pixel;
    values[static_cast<std::size_t>(x)] = static_cast<float>(PixelValue(a - margin, a + pixel + margin));
  }
  if (sampling.sharpen > 0) {
    // Holds the left neighbour as it was before peaking; the end pixels stay unpeaked. With
    // sharpen 0.5, the middle of 0.2, 0.8, 0.8 becomes 1.1, and nothing here limits it.
    float prev = values[0];
    for (int x = 1; x + 1 < width; ++x) {
      const float here = values[static_cast<std::size_t>(x)];
      const float s = static_cast<float>(here + sampling.sharpen * (2 * here - prev - values[static_cast<std::size_t>(x + 1)]));
      prev = here;
      values[static_cast<std::size_t>(x)] = s;
    }
  }
}

}  // namespace morvik::decode
