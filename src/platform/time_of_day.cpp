/*
 * Computes the time of day from a fixed start offset and the virtual clock's elapsed nanoseconds.
 * A reading moves the clock before it looks at it, so a loop that only polls the time still makes
 * progress.
 */
#include "platform/time_of_day.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace morvik {

TimeOfDay::TimeOfDay(VirtualClock& clock, double start_seconds) : clock_(clock) {
  if (start_seconds < 0.0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    start_seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  }
  start_nanos_ = std::llround(std::fmod(start_seconds, 86400.0) * 1e9);
}

double TimeOfDay::Seconds() {
  clock_.Advance(kReadCostNanos);
  const VirtualClock::Nanos t = (start_nanos_ + clock_.Now()) % kDayNanos;
  constexpr VirtualClock::Nanos kNanosPerSecond = 1'000'000'000;
  // Rounds the fraction down to a whole step: 500,000,000 ns gives 524,288 steps, or exactly 0.5
  // s. The shifted value stays below 2^50.
  const VirtualClock::Nanos steps = (t % kNanosPerSecond << kFractionBits) / kNanosPerSecond;
  return static_cast<double>(t / kNanosPerSecond) + std::ldexp(static_cast<double>(steps), -kFractionBits);
}

std::string TimeOfDay::HoursMinutes() {
  const long s = static_cast<long>(Seconds());
  char text[8];
  std::snprintf(text, sizeof text, "%02ld:%02ld", (s / 3600) % 24, (s / 60) % 60);
  return text;
}

}  // namespace morvik
