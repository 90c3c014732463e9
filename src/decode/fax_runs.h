#pragma once
// Runs of the smoothed video beyond a level (white phasing pulses, MORVIK syncs below black):
// entered past one level and left past another, so noise near the level does not split a run;
// each edge timed where the video crosses the level between them, between samples.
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
  bool Take(float v, double t);
  const FaxRun& Run() const { return run_; }

 private:
  double Crossing(float v, double t) const;
  bool above_;
  float enter_, leave_, middle_;
  bool in_ = false;
  float last_v_ = 0;
  double last_t_ = 0, last_middle_crossing_ = 0;
  FaxRun run_, building_;
};

}  // namespace morvik::decode
