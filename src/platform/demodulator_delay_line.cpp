/*
 * Estimates the tone's frequency from how far the band signal's phase turns over a fixed lag.
 * Process multiplies each decimated output of band_ by the conjugate of the one lag_ outputs
 * earlier, sums these products over a sliding window and reads the sum's angle, which then passes
 * a median and the gate. Rings and running sums carry over between calls until Reset clears them.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/demodulator.h"
#include "platform/demodulator_parts.h"

namespace morvik {
namespace {

class DelayLineDemodulator final : public Demodulator {
 public:
  // Each length is at least 1, because lag_ is a divisor and the rings are indexed modulo their
  // sizes. The lag also limits the range: at 6000 outputs a second and lag 3 it is 1700 ± 1000 Hz,
  // and frequencies beyond wrap round.
  DelayLineDemodulator(double rate, const DelayLineSettings& s)
      : band_(rate, s.min_working_rate_hz, s.cutoff_hz, s.transition_hz),
        lag_(std::max(1, static_cast<int>(std::lround(s.lag_seconds * band_.WorkingRate())))),
        window_(std::max(1, static_cast<int>(std::lround(s.window_seconds * band_.WorkingRate())))),
        median_(std::max(1, static_cast<int>(std::lround(s.median_seconds * band_.WorkingRate())))),
        gate_(band_.WorkingRate()),
        hz_per_radian_(band_.WorkingRate() / (2.0 * M_PI * lag_)) {
    // The band is not mixed down, so the product turns by the centre frequency's phase over the
    // lag as well; this takes it back.
    const double centre_turn = 2.0 * M_PI * kBandCentreHz * lag_ / band_.WorkingRate();
    // At 6000 outputs a second and lag 2, a 1900 Hz tone turns the product by 228 degrees and the
    // centre by 204; the remaining 24 degrees become 200 Hz.
    unturn_ = std::complex<double>(std::cos(centre_turn), -std::sin(centre_turn));
    delay_ = band_.DelaySamples() + band_.Decimation() * ((window_ - 1) / 2.0 + lag_ / 2.0 + (median_ - 1) / 2.0);
    Reset();
  }

  int Decimation() const override { return band_.Decimation(); }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    baseband_.clear();
    band_.Process(in, count, baseband_);
    std::size_t written = 0;
    for (const std::complex<float>& u : baseband_) {
      const std::complex<float> before = history_[at_];  // lag samples ago
      history_[at_] = u;
      at_ = (at_ + 1) % history_.size();
      const std::complex<double> p = std::complex<double>(u * std::conj(before));
      const double magnitude = std::abs(p);
      sum_ += p - products_[slot_];
      magnitude_sum_ += magnitude - magnitudes_[slot_];
      products_[slot_] = p;
      magnitudes_[slot_] = magnitude;
      slot_ = (slot_ + 1) % products_.size();
      // The mean product magnitude is about the amplitude squared. Magnitudes are summed apart
      // from sum_ because products of differing phase partly cancel there; the max keeps a
      // rounding residue below zero out of the root.
      const float amplitude = static_cast<float>(std::sqrt(std::max(0.0, magnitude_sum_) / window_));
      float f = static_cast<float>(kBandCentreHz + std::arg(sum_ * unturn_) * hz_per_radian_);
      if (median_ > 1) {
        recent_[recent_at_] = f;
        recent_at_ = (recent_at_ + 1) % recent_.size();
        sorted_ = recent_;
        std::nth_element(sorted_.begin(), sorted_.begin() + median_ / 2, sorted_.end());
        f = sorted_[static_cast<std::size_t>(median_ / 2)];
      }
      hz[written++] = gate_.Tone(amplitude) ? f : kNoToneHz;
    }
    return written;
  }

  void Reset() override {
    band_.Reset();
    gate_.Reset();
    history_.assign(static_cast<std::size_t>(lag_), {});
    products_.assign(static_cast<std::size_t>(window_), {});
    magnitudes_.assign(static_cast<std::size_t>(window_), 0.0);
    // These zeros take part in the median until pushed out: with median_ 5, the first two positive
    // estimates still give 0.
    recent_.assign(static_cast<std::size_t>(median_), 0.0f);
    sum_ = 0.0;
    magnitude_sum_ = 0.0;
    at_ = slot_ = recent_at_ = 0;
  }

 private:
  BandDecimator band_;
  int lag_, window_, median_;
  ToneGate gate_;
  double hz_per_radian_;
  std::complex<double> unturn_;
  double delay_ = 0.0;
  std::vector<std::complex<float>> baseband_, history_;
  std::vector<std::complex<double>> products_;
  std::vector<double> magnitudes_;
  std::vector<float> recent_, sorted_;
  std::complex<double> sum_;
  double magnitude_sum_ = 0.0;
  std::size_t at_ = 0, slot_ = 0, recent_at_ = 0;
};

}  // namespace

std::unique_ptr<Demodulator> CreateDelayLineDemodulator(double sample_rate, const DelayLineSettings& settings) {
  return std::make_unique<DelayLineDemodulator>(sample_rate, settings);
}

}  // namespace morvik
