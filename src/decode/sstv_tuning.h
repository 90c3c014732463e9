#pragma once
// The receiver's tuning error: the sync tones (and the header's leader) are heard this far from
// where they were sent. The median of the latest measurements, so a fade or a noisy pulse does not
// pull it; every frequency read from the picture is corrected by it.
#include <deque>

#include "decode/state_hash.h"

namespace morvik::decode {

class TuningOffset {
 public:
  static constexpr double kLargestHz = 200.0;  // beyond this a measurement is not of a tuning error

  void Add(double measured_minus_sent_hz);
  void Set(double hz);  // a header's measurement: starts the picture's set afresh
  double Hz() const { return hz_; }
  void AddState(StateHash& h) const { h.Add(recent_, hz_); }

 private:
  static constexpr std::size_t kHeld = 255;
  std::deque<double> recent_;
  double hz_ = 0;
};

}  // namespace morvik::decode
