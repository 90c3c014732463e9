#pragma once
// Line sync pulses: stretches where the sync-smoothed frequency stays below the threshold between
// the sync tone (1200 Hz) and black (1500 Hz), both moved by the tuning offset. Dips shorter than
// a millisecond back above the threshold (noise clicks) do not end a pulse.
#include <cstdint>
#include <deque>
#include <optional>

#include "decode/sample_store.h"

namespace morvik::decode {

struct SyncPulse {
  double start = 0, end = 0;  // working-sample positions of the falling and rising edges
  double hz = 0;              // mean frequency over the pulse's middle half
  double Centre() const { return (start + end) / 2; }
  double LengthMs() const;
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
