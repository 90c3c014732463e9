/*
 * Turns blocks of real audio into phase steps: a low-pass lowers rates above 12 kHz, then a
 * complex band-pass takes out the band. The constructor builds the filters and sums their delays.
 * The last band sample and the power moments carry over between Process calls, so blocks must come
 * in stream order.
 */
#include "decode/fax_baseband.h"

#include <algorithm>
#include <cmath>

namespace morvik::decode {
namespace {

constexpr double kMinInputRate = 6000.0;       // the band reaches 2800 Hz
constexpr double kMaxWorkingRate = 12000.0;
constexpr double kBandHalfWidthHz = 1100.0;    // 600..2800 Hz around the 1700 Hz centre
constexpr double kBandTransitionHz = 700.0;
constexpr double kReducePassHz = 2900.0;       // the reducing low-pass keeps the band whole
constexpr float kStopbandDb = 50.0f;

}  // namespace

FaxBaseband::FaxBaseband(double sample_rate) {
  if (!(sample_rate >= kMinInputRate) || !std::isfinite(sample_rate)) return;
  usable_ = true;
  // 44100 / 12000 = 3.675 rounds up to 4, a working rate of 11025 Hz; up to 12000 Hz the factor is
  // 1 and reduce_ stays empty.
  const int decimation = std::max(1, static_cast<int>(std::ceil(sample_rate / kMaxWorkingRate)));
  decimation_ = decimation;
  working_rate_ = sample_rate / decimation;
  if (decimation > 1) {
    // Everything that would fold into 0..2900 Hz at the working rate lies above
    // working_rate - 2900 Hz: the transition band runs from 2900 Hz to there.
    const double stop_hz = working_rate_ - kReducePassHz;
    const double cutoff = (kReducePassHz + stop_hz) / 2;
    std::vector<float> taps = LowPassTaps(sample_rate, cutoff, stop_hz - kReducePassHz, kStopbandDb);
    reduce_ = std::make_unique<DecimatingFir>(std::vector<std::vector<float>>{taps}, decimation);
    delay_ += reduce_->DelaySamples();
  }
  const std::vector<float> low = LowPassTaps(working_rate_, kBandHalfWidthHz, kBandTransitionHz, kStopbandDb);
  band_ = std::make_unique<DecimatingFir>(BandPassTaps(low, working_rate_), 1);
  // This delay counts working samples, so it is scaled to input samples before joining the sum.
  delay_ += band_->DelaySamples() * decimation;
}

void FaxBaseband::Process(const float* in, std::size_t count, std::vector<std::complex<float>>& steps) {
  if (!usable_) return;
  const float* x = in;
  std::size_t n = count;
  if (reduce_) {
    reduced_.clear();
    reduce_->Process(in, count, reduced_);
    x = reduced_.data();
    n = reduced_.size();
  }
  bands_.clear();
  band_->Process(x, n, bands_);
  const std::size_t outputs = bands_.size() / 2;
  steps.reserve(steps.size() + outputs);
  for (std::size_t i = 0; i < outputs; ++i) {
    const std::complex<float> z(bands_[2 * i], bands_[2 * i + 1]);
    // The product's angle is the phase advance since the previous sample; the stream's first step
    // is zero because last_ starts at zero.
    steps.push_back(z * std::conj(last_));
    const double power = std::norm(z);
    moments_.m2 += power;
    moments_.m4 += power * power;
    ++moments_.count;
    last_ = z;
  }
}

}  // namespace morvik::decode
