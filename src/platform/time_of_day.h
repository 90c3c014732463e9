#pragma once
// Time of day on the virtual clock: the wall-clock time of day at start plus virtual elapsed time.
#include <string>

#include "platform/virtual_clock.h"

namespace morvik {

class TimeOfDay {
 public:
  static constexpr VirtualClock::Nanos kReadCostNanos = 1'000'000;  // each read costs 1 ms
  static constexpr VirtualClock::Nanos kDayNanos = 86'400'000'000'000;
  // Readings come in steps of 2^-20 s: such values are exact as doubles, so the difference of two
  // readings is exact too (150 s apart reads as exactly 150).
  static constexpr int kFractionBits = 20;

  // start_seconds: seconds since midnight at program start; negative takes the local wall clock.
  TimeOfDay(VirtualClock& clock, double start_seconds = -1.0);

  // Seconds since midnight with a fraction (wraps to 0 at midnight). Advances the clock.
  double Seconds();
  // "hh:mm", 24-hour clock. Advances the clock.
  std::string HoursMinutes();

 private:
  VirtualClock& clock_;
  VirtualClock::Nanos start_nanos_ = 0;  // time of day at virtual time 0
};

}  // namespace morvik
