/*
 * Estimates a tone's frequency by timing the zero crossings of the band-passed input. Every sample
 * updates the queue of crossing times and a running sum of rectified values, while Estimate runs
 * once in decimation_ samples on the window ending there. The rectified mean gives the amplitude
 * that gate_ judges, and the crossings give the frequency. All times count input samples since the
 * last Reset, so the queues and taken_ must be cleared together.
 */
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cmath>
#include <deque>

#include "designs/demodulator_designs.h"
#include "platform/dsp/band_pass.h"
#include "platform/dsp/tone_gate.h"

namespace morvik {
namespace {

constexpr double kMinEstimateRateHz = 8000.0;

// Phase delay of the band-pass at a frequency, in samples, from its response there and a step
// above.
double GroupDelaySamples(iirfilt_rrrf q, double f) {
  // In cycles per sample, like f. A phase change within half a turn over this step covers delays
  // up to 5000 samples.
  constexpr double kStep = 1e-4;
  std::complex<float> a, b;
  iirfilt_rrrf_freqresponse(q, static_cast<float>(f), &a);
  iirfilt_rrrf_freqresponse(q, static_cast<float>(f + kStep), &b);
  // Both angles are wrapped, so their difference can be a whole turn off: from -3.1 to 3.1 reads
  // as 6.2 but means -0.083, a delay of about 132 samples.
  double d = std::arg(b) - std::arg(a);
  while (d > M_PI) d -= 2 * M_PI;
  while (d < -M_PI) d += 2 * M_PI;
  return -d / (2 * M_PI * kStep);
}

class ZeroCrossingDemodulator final : public Demodulator {
 public:
  // At 48000 Hz decimation_ is 6, for 8000 estimates a second, and the default half_window_ is
  // 12.288 samples.
  ZeroCrossingDemodulator(double rate, const ZeroCrossingSettings& s)
      : rate_(rate),
        decimation_(std::max(1, static_cast<int>(rate / kMinEstimateRateHz))),
        half_window_(s.window_seconds * rate / 2),
        gate_(rate / decimation_) {
    const double low = s.low_hz / rate, high = s.high_hz / rate;
    // Band-pass from a low-pass prototype: half the band wide, centred between the edges.
    filter_ = iirfilt_rrrf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_BANDPASS, LIQUID_IIRDES_SOS,
                                            static_cast<unsigned>(s.order), static_cast<float>((high - low) / 2),
                                            static_cast<float>((high + low) / 2), 1.0f, 60.0f);
    filter_delay_ = GroupDelaySamples(filter_, kBandCentreHz / rate);
    // An estimate describes the middle of its window, half_window_ before the newest sample.
    delay_ = filter_delay_ + half_window_;
  }
  ~ZeroCrossingDemodulator() override { iirfilt_rrrf_destroy(filter_); }

  int Decimation() const override { return decimation_; }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      float y;
      iirfilt_rrrf_execute(filter_, in[i], &y);
      const double now = static_cast<double>(taken_);
      // The first sample has no predecessor; without the taken_ test a negative one would count as
      // a crossing from the initial zero.
      if ((y >= 0.0f) != (last_ >= 0.0f) && taken_ > 0) {
        // The signs differ, so the divisor is not zero. From 0.3 to -0.1 the crossing lies 0.75 of
        // the way from the previous sample.
        const double t = now - 1 + last_ / (last_ - y);  // linear interpolation of the crossing
        crossings_.push_back(t);
      }
      rectified_.push_back(std::abs(y));
      rectified_sum_ += std::abs(y);
      // With the default window at 48000 Hz the limit is 25.576, so 25 values stay.
      if (rectified_.size() > static_cast<std::size_t>(2 * half_window_ + 1)) {
        rectified_sum_ -= rectified_.front();
        rectified_.pop_front();
      }
      last_ = y;
      ++taken_;
      if (++phase_ < decimation_) continue;
      phase_ = 0;
      hz[written++] = Estimate(now);
    }
    return written;
  }

  void Reset() override {
    iirfilt_rrrf_reset(filter_);
    crossings_.clear();
    rectified_.clear();
    rectified_sum_ = 0.0;
    last_ = 0.0f;
    taken_ = 0;
    phase_ = 0;
    held_ = kNoToneHz;
    gate_.Reset();
  }

 private:
  // The frequency over the window that ends at input sample `now`: half-periods between the
  // first and the last crossing in it.
  float Estimate(double now) {
    const double from = now - 2 * half_window_;
    while (!crossings_.empty() && crossings_.front() < from) crossings_.pop_front();
    // A sine's rectified mean is 2 / pi of its amplitude, hence the factor.
    const float amplitude = static_cast<float>(M_PI / 2 * rectified_sum_ / std::max<std::size_t>(1, rectified_.size()));
    if (!gate_.Tone(amplitude)) return held_ = kNoToneHz;
    if (crossings_.size() >= 2) {
      const double span = crossings_.back() - crossings_.front();
      // Crossings 14.12 samples apart at 48000 Hz give 48000 / 28.24, about 1700 Hz.
      held_ = static_cast<float>((crossings_.size() - 1) * rate_ / (2 * span));
    }
    // A short window may hold fewer than two crossings, so the last result stands, which is
    // kNoToneHz just after a silence.
    return held_;
  }

  double rate_;
  int decimation_;
  double half_window_;
  ToneGate gate_;
  iirfilt_rrrf filter_;
  double filter_delay_ = 0.0, delay_ = 0.0;
  std::deque<double> crossings_;
  std::deque<float> rectified_;
  double rectified_sum_ = 0.0;
  float last_ = 0.0f;
  std::int64_t taken_ = 0;
  int phase_ = 0;
  float held_ = kNoToneHz;
};

}  // namespace

std::unique_ptr<Demodulator> CreateZeroCrossingDemodulator(double sample_rate, const ZeroCrossingSettings& settings) {
  return std::make_unique<ZeroCrossingDemodulator>(sample_rate, settings);
}

}  // namespace morvik
