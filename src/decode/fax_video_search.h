#pragma once
// The runs that time fax lines, found in the video step by step: white phasing pulses and
// MORVIK syncs below black, on the video smoothed over a millisecond (phasing in heavy noise over
// 3 ms). Also goes over a stretch of the band history again with a fresh pulse finder.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/fax_band.h"
#include "decode/fax_runs.h"

#include "decode/state_hash.h"

namespace morvik::decode {

class FaxVideoSearch {
 public:
  // What a step found.
  struct Found {
    bool pulse = false, sync = false;
  };
  // Told of the pulses a replay finds; a replay stops once it is no longer idle.
  class ReplayListener {
   public:
    virtual ~ReplayListener() = default;
    virtual bool Idle() const = 0;
    virtual void OnPulse(const FaxRun& run) = 0;
  };

  explicit FaxVideoSearch(double working_rate);

  int BoxLength() const { return smooth_len_; }
  // The box slot of the next step; taken for every step, searched or not.
  std::size_t NextSlot() {
    const std::size_t slot = smooth_at_;  // the step's index modulo the box, kept as a count
    if (++smooth_at_ == smooth_.size()) smooth_at_ = 0;
    return slot;
  }

  // Step i (`p` as it came, `kept` as limited), in box slot `slot`. `noisy`: phasing pulses on the
  // 3-ms video. `state_only`: the finders are brought along, no pulse on the 1-ms video reported.
  // Inline: it runs for every working sample searched.
  Found Search(std::int64_t i, std::complex<float> p, std::complex<float> kept, bool tone, bool want_pulses,
               bool want_syncs, std::size_t slot, bool noisy, bool state_only = false) {
    // No tone reads as black; through a static crash the video holds its last value.
    return SearchVideo(i, !tone ? 0.0f : kept == p ? FaxVideo(p) : last_video_, want_pulses, want_syncs, slot, noisy,
                       state_only);
  }
  // The same with the step's video `v` worked out.
  Found SearchVideo(std::int64_t i, float v, bool want_pulses, bool want_syncs, std::size_t slot, bool noisy,
                    bool state_only) {
    Found found;
    last_video_ = v;
    // Box smoothing; the smoothed sample describes the middle of its box (a step describes the
    // half sample before its index).
    // Summed afresh, oldest first: a running sum would carry the rounding of everything it has
    // seen, so the video (and the pulses' timing) would depend on how long the search has run.
    smooth_[slot] = v;
    double smooth_sum = 0;
    for (std::size_t k = slot + 1; k < smooth_.size(); ++k) smooth_sum += smooth_[k];
    for (std::size_t k = 0; k <= slot; ++k) smooth_sum += smooth_[k];
    const float vs = static_cast<float>(smooth_sum * smooth_scale_);
    const double t = static_cast<double>(i) - 0.5 - (smooth_len_ - 1) / 2.0;
    if (want_pulses && noisy) {
      const std::size_t at = noisy_at_;
      if (++noisy_at_ == noisy_smooth_.size()) noisy_at_ = 0;
      noisy_sum_ += v - noisy_smooth_[at];
      noisy_smooth_[at] = v;
      found.pulse = pulses_.Take(static_cast<float>(noisy_sum_ * noisy_scale_), static_cast<double>(i) - 0.5 - (noisy_len_ - 1) / 2.0);
    } else if (want_pulses && pulses_.Take(vs, t) && !state_only) {
      found.pulse = true;
    }
    found.sync = want_syncs && syncs_.Take(vs, t);
    return found;
  }

  const FaxRun& Pulse() const { return pulses_.Run(); }
  const FaxRun& Sync() const { return syncs_.Run(); }
  void RestartPulses() { pulses_ = NewPulseFinder(); }

  // The pulse search from a fresh state over steps [from, to) of `band`; the live box goes on
  // where the replay left it.
  void Replay(const FaxBand& band, std::int64_t from, std::int64_t to, bool state_only, bool noisy,
              ReplayListener& listener);

 private:
  static FaxRunFinder NewPulseFinder() { return FaxRunFinder(true, 0.6f, 0.4f); }
  int smooth_len_;
  std::vector<float> smooth_;
  double smooth_scale_;  // 1 / smooth_len_
  std::size_t smooth_at_ = 0;
  int noisy_len_;  // the same for pulses in noisy phasing
  std::vector<float> noisy_smooth_;
  double noisy_scale_;
  std::size_t noisy_at_ = 0;
  double noisy_sum_ = 0;
  float last_video_ = 0.0f;
  FaxRunFinder pulses_, syncs_;

 public:
  // As after `steps` steps.
  void StartAt(std::int64_t steps) { smooth_at_ = static_cast<std::size_t>(steps % smooth_len_); }
  void AddState(StateHash& h) const {
    h.Add(smooth_, smooth_at_, noisy_smooth_, noisy_at_, noisy_sum_, last_video_);
    pulses_.AddState(h);
    syncs_.AddState(h);
  }
};

}  // namespace morvik::decode
