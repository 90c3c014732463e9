#pragma once
// Time of day on the virtual clock: the wall-clock time of day at start plus virtual elapsed time.
#include <string>

#include "platform/virtual_clock.h"

namespace morvik {

class TimeOfDay {
 public:
  static constexpr VirtualClock::Nanos kReadCostNanos = 1'000'000;  // each read costs 1 ms

  // start_seconds: seconds since midnight at program start; negative takes the local wall clock.
  TimeOfDay(VirtualClock& clock, double start_seconds = -1.0);

  // Seconds since midnight with a fraction (wraps to 0 at midnight). Advances the clock.
  double Seconds();
  // "hh:mm", 24-hour clock. Advances the clock.
  std::string HoursMinutes();

 private:
  VirtualClock& clock_;
  double start_seconds_;
};

}  // namespace morvik
