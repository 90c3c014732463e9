/*
 * Interpolates between two samples to time a run's edges.
 */
#include "decode/fax_runs.h"

namespace morvik::decode {

double FaxRunFinder::Crossing(float v, double t) const {
  // Equal samples would make the slope's divisor zero.
  if (v == last_v_) return t;
  const double f = (middle_ - last_v_) / (v - last_v_);
  return last_t_ + (f < 0 ? 0 : f > 1 ? 1 : f) * (t - last_t_);
}

}  // namespace morvik::decode
