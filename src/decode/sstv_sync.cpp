#include "decode/sstv_sync.h"

#include <algorithm>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

constexpr double kMergeGapMs = 1.0;    // a pulse survives a noise click this long
constexpr double kShortestMs = 2.5;    // shorter dips are noise (the shortest sync: Martin 4.9 ms)
constexpr double kLongestMs = 30.0;    // longer ones are no line sync (the longest: PD 20 ms)

constexpr double SamplesOfMs(double ms) { return ms * kWorkingRateHz / 1000.0; }

}  // namespace

double SyncPulse::LengthMs() const { return (end - start) * 1000.0 / kWorkingRateHz; }

SyncDetector::SyncDetector(int smoothing_samples) : delay_(smoothing_samples / 2.0) {}

std::optional<SyncPulse> SyncDetector::Step(std::int64_t n, float hz, const SampleStore& store) {
  const double t = threshold_hz_;
  std::optional<SyncPulse> out;
  const double pos = static_cast<double>(n) - delay_;
  // The crossing instant between this sample and the one before, linearly interpolated.
  const auto crossing = [&] {
    const double d = static_cast<double>(hz) - prev_hz_;
    const double f = d != 0.0 ? (t - prev_hz_) / d : 0.5;
    return pos - 1.0 + std::clamp(f, 0.0, 1.0);
  };
  if (hz < t) {
    if (!in_) {
      in_ = true;
      start_ = crossing();
    }
    last_below_ = pos;
  } else if (in_) {
    if (prev_hz_ < t) last_below_ = crossing();
    if (pos - last_below_ > SamplesOfMs(kMergeGapMs)) {
      in_ = false;
      SyncPulse p{.start = start_, .end = last_below_, .hz = 0};
      const double len = p.LengthMs();
      if (len >= kShortestMs && len <= kLongestMs) {
        const double q = (p.end - p.start) / 4;
        p.hz = store.Holds(p.start + q, p.end - q) ? store.HzOver(p.start + q, p.end - q) : t - 150;
        out = p;
      }
    }
  }
  prev_hz_ = hz;
  return out;
}

}  // namespace morvik::decode
