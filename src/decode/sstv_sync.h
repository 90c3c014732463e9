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

namespace morvik::decode {

struct SyncPulse {
  double start = 0, end = 0;  // working-sample positions of the falling and rising edges
  double hz = 0;              // mean frequency over the pulse's middle half
  double Centre() const { return (start + end) / 2; }
  double LengthMs() const;
};

// The frequency the sync detector reads: the angle of the band's lag products summed over the
// last `span` working samples, without the front end's correction for the noise's pull towards
// the band centre. That correction takes its noise figure from the envelope's moments, which a
// fading tone inflates: under flutter it drags a picture's 1500 Hz down past the threshold
// (false syncs) and its syncs anywhere. The threshold lies 150 Hz above the sync, so the pull of
// honest noise does not lift a weak sync over it.
class SyncFrequency {
 public:
  explicit SyncFrequency(int span) : ring_(static_cast<std::size_t>(span > 0 ? span : 1)) {}
  // Inline: it runs for every working sample (called out of line, its argument went through
  // memory and stalled the load that reads it back).
  float Step(std::complex<float> lag) {
    std::complex<float>& slot = ring_[at_];
    sum_ += std::complex<double>(lag) - std::complex<double>(slot);
    slot = lag;
    if (++at_ == ring_.size()) at_ = 0;
    if (++since_resum_ == kResumEvery) {
      since_resum_ = 0;
      sum_ = {};
      for (const auto& v : ring_) sum_ += std::complex<double>(v);
    }
    return static_cast<float>(HzOfLag(sum_));
  }

 private:
  static constexpr int kResumEvery = 4096;  // float rounding cannot pile up in the running sum
  std::vector<std::complex<float>> ring_;
  std::size_t at_ = 0;
  int since_resum_ = 0;
  std::complex<double> sum_{};
};

class SyncDetector {
 public:
  // `smoothing_samples`: the span the frequency it is fed was averaged over (trailing);
  // `threshold_hz`: between the sync tone and black (the narrow modes': between 1900 and 2044 Hz).
  explicit SyncDetector(int smoothing_samples, double threshold_hz = kThresholdHz);
  void SetOffsetHz(double offset_hz) { threshold_hz_ = base_hz_ + offset_hz; }
  static constexpr double kThresholdHz = 1350.0;
  static constexpr double kNarrowThresholdHz = 1972.0;
  // Sample n of the sync-smoothed frequency (already in `store`); a pulse when one has ended.
  std::optional<SyncPulse> Step(std::int64_t n, float hz, const SampleStore& store);

 private:
  void Refine(SyncPulse& p, const SampleStore& store) const;
  double delay_;  // positions the smoothed frequency lags behind
  double base_hz_, threshold_hz_;
  bool in_ = false;
  double start_ = 0, last_below_ = 0;
  float prev_hz_ = 0;
  std::deque<SyncPulse> waiting_;  // ended, their edges not yet placed
};

}  // namespace morvik::decode
