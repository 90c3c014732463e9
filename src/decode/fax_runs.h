#pragma once
// Runs of the smoothed video beyond a level (white phasing pulses, MORVIK syncs below black):
// entered past one level and left past another, so noise near the level does not split a run;
// each edge timed where the video crosses the level between them, between samples.
#include "decode/state_hash.h"

namespace morvik::decode {

struct FaxRun {
  double begin = 0, end = 0;  // working-sample instants of the two edges
};

class FaxRunFinder {
 public:
  // above = true: runs above the levels (enter > leave); false: runs below (enter < leave).
  FaxRunFinder(bool above, float enter, float leave)
      : above_(above), enter_(enter), leave_(leave), middle_((enter + leave) / 2) {}

  // Takes the sample of instant t; returns true when a run has just ended (Run() gives it).
  // Inline: it runs for every working sample while phasing or syncs are looked for.
  bool Take(float v, double t) {
    bool ended = false;
    const bool beyond_middle = above_ ? v > middle_ : v < middle_;
    const bool last_beyond = above_ ? last_v_ > middle_ : last_v_ < middle_;
    if (beyond_middle != last_beyond) last_middle_crossing_ = Crossing(v, t);
    if (!in_) {
      if (above_ ? v > enter_ : v < enter_) {
        in_ = true;
        building_.begin = last_middle_crossing_;
      }
    } else if (above_ ? v < leave_ : v > leave_) {
      in_ = false;
      building_.end = last_middle_crossing_;
      run_ = building_;
      ended = true;
    }
    last_v_ = v;
    last_t_ = t;
    return ended;
  }
  const FaxRun& Run() const { return run_; }

 private:
  double Crossing(float v, double t) const;
  bool above_;
  float enter_, leave_, middle_;
  bool in_ = false;
  float last_v_ = 0;
  double last_t_ = 0, last_middle_crossing_ = 0;
  FaxRun run_, building_;

 public:
  void AddState(StateHash& h) const {
    h.Add(above_, enter_, leave_, middle_, in_, last_v_, last_t_, last_middle_crossing_, run_.begin, run_.end,
          building_.begin, building_.end);
  }
};

}  // namespace morvik::decode
