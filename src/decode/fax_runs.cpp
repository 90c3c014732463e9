#include "decode/fax_runs.h"

namespace morvik::decode {

double FaxRunFinder::Crossing(float v, double t) const {
  if (v == last_v_) return t;
  const double f = (middle_ - last_v_) / (v - last_v_);
  return last_t_ + (f < 0 ? 0 : f > 1 ? 1 : f) * (t - last_t_);
}

bool FaxRunFinder::Take(float v, double t) {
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

}  // namespace morvik::decode
