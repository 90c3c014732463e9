#pragma once
// Line sync pulses: stretches where the sync-smoothed frequency stays below the threshold between
// the sync tone (1200 Hz) and black (1500 Hz), both moved by the tuning offset. Dips shorter than
// a millisecond back above the threshold (noise clicks) do not end a pulse.
#include <complex>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "decode/front_end.h"
#include "decode/sample_store.h"
#include "decode/state_hash.h"

namespace morvik::decode {

struct SyncPulse {
  double start = 0, end = 0;  // working-sample positions of the falling and rising edges
  double hz = 0;              // mean frequency over the pulse's middle half
  double Centre() const { return (start + end) / 2; }
  double LengthMs() const;
};

// The frequency the sync detector reads: the angle of the band's lag products summed over the
// last `span` working samples, less the noise's pull towards the band centre (`noise_lag` times
// the noise power: FrontEnd::NoiseLag). The noise power is its own estimate: the envelope's
// moments over 5 ms pieces, the median of the last 32 (worked out every 40 ms), and never more
// than half the band's power over the span. The front end's runs over 100 ms, and a fading
// tone's envelope (flutter) reads
// there as noise: the over-correction dragged a picture's 1500 Hz down past the threshold (false
// syncs) and its syncs anywhere. Over 5 ms a fade is nearly steady, the median passes over the
// pieces where it is not, and in a deep fade the cap keeps the reading from being pushed past the
// band centre.
class SyncFrequency {
 public:
  explicit SyncFrequency(int span, std::complex<double> noise_lag = {})
      : ring_(static_cast<std::size_t>(span > 0 ? span : 1)), powers_(ring_.size(), 0.0f),
        noise_lag_(noise_lag * static_cast<double>(ring_.size())), most_noise_per_power_(kMostNoiseShare / static_cast<double>(ring_.size())) {}
  // As after `samples` samples of silence.
  void StartAt(std::int64_t samples);
  void AddState(StateHash& h) const;
  // The next sample's frequency. `power`: |z|^2 of the sample.
  float Step(std::complex<float> lag, float power) {
    return static_cast<float>(HzOfLag(Sum(lag.real(), lag.imag(), power)));
  }
  // The same step without the angle: the lag sum, the noise's pull taken off, whose angle Step
  // returns (a caller may take the angles of a block at once, FastArgs). Inline, and the lag
  // product as its two parts: it runs for every working sample, and a complex packed from two
  // scalars went through memory, stalling the load that read it back.
  [[gnu::always_inline]] std::complex<double> Sum(float lag_re, float lag_im, float power) {
    std::complex<float>& slot = ring_[at_];
    float& slot_power = powers_[at_];
    sum_ += std::complex<double>(static_cast<double>(lag_re) - static_cast<double>(slot.real()),
                                 static_cast<double>(lag_im) - static_cast<double>(slot.imag()));
    power_sum_ += static_cast<double>(power) - slot_power;
    slot = {lag_re, lag_im}, slot_power = power;
    if (++at_ == ring_.size()) at_ = 0;
    if (++since_resum_ == kResumEvery) {
      since_resum_ = 0;
      sum_ = {}, power_sum_ = 0;
      for (std::size_t i = 0; i < ring_.size(); ++i) sum_ += std::complex<double>(ring_[i]), power_sum_ += powers_[i];
    }
    m2_ += power, m4_ += static_cast<double>(power) * power;
    if (++in_piece_ == kPiece) NextPiece();
    // Never more noise than a share of what the band holds now: in a deep fade the reading
    // stays near the band centre rather than being pushed past it.
    const double noise = std::min(noise_, most_noise_per_power_ * power_sum_);
    return sum_ - noise * noise_lag_;
  }

 private:
  static constexpr int kResumEvery = 4096;  // float rounding cannot pile up in the running sum
  static constexpr int kPiece = 30;         // 5 ms at the working rate
  static constexpr std::size_t kPieces = 32;
  static constexpr double kMostNoiseShare = 0.5;
  static constexpr int kMedianEvery = 8;    // pieces between medians
  void NextPiece();
  std::vector<std::complex<float>> ring_;
  std::vector<float> powers_;
  std::complex<double> noise_lag_;          // the span's: per sample times the span
  double most_noise_per_power_;
  std::size_t at_ = 0;
  int since_resum_ = 0;
  std::complex<double> sum_{};
  double power_sum_ = 0;
  double m2_ = 0, m4_ = 0, noise_ = 0;
  int in_piece_ = 0;
  std::vector<double> pieces_, scratch_;
  std::size_t piece_at_ = 0;
  int since_median_ = 0;
};

class SyncDetector {
 public:
  // `smoothing_samples`: the span the frequency it is fed was averaged over (trailing);
  // `threshold_hz`: between the sync tone and black (the narrow modes': between 1900 and 2044 Hz).
  explicit SyncDetector(int smoothing_samples, double threshold_hz = kThresholdHz);
  void SetOffsetHz(double offset_hz) { threshold_hz_ = base_hz_ + offset_hz; }
  static constexpr double kThresholdHz = 1350.0;
  static constexpr double kNarrowThresholdHz = 1972.0;
  void AddState(StateHash& h) const;
  // Sample n of the sync-smoothed frequency (already in `store`); a pulse when one has ended, its
  // edges placed (Refine) unless `refine` is false: a caller that may pass it over by its
  // frequency (which placing the edges leaves alone) refines it itself, at once.
  std::optional<SyncPulse> Step(std::int64_t n, float hz, const SampleStore& store, bool refine = true) {
    // Most samples, with no pulse waiting, stay on their side of the threshold: above it outside
    // a pulse, or below it inside one (the narrow modes' threshold lies above most of a picture's
    // tones and band noise). Inline: nothing to do but note it.
    if (waiting_.empty() && (hz < threshold_hz_) == in_) {
      if (in_) last_below_ = static_cast<double>(n) - delay_;
      prev_hz_ = hz;
      return std::nullopt;
    }
    return Edge(n, hz, store, refine);
  }
  // Moves a pulse's edges to where the frequency passes half-way to the tone beside them.
  void Refine(SyncPulse& p, const SampleStore& store) const;

 private:
  std::optional<SyncPulse> Edge(std::int64_t n, float hz, const SampleStore& store, bool refine);
  double delay_;  // positions the smoothed frequency lags behind
  double base_hz_, threshold_hz_;
  bool in_ = false;
  double start_ = 0, last_below_ = 0;
  float prev_hz_ = 0;
  std::deque<SyncPulse> waiting_;  // ended, their edges not yet placed
};

}  // namespace morvik::decode
