#include "platform/time_of_day.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace morvik {

TimeOfDay::TimeOfDay(VirtualClock& clock, double start_seconds) : clock_(clock), start_seconds_(start_seconds) {
  if (start_seconds_ < 0.0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    start_seconds_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  }
}

double TimeOfDay::Seconds() {
  clock_.Advance(kReadCostNanos);
  return std::fmod(start_seconds_ + clock_.Seconds(), 86400.0);
}

std::string TimeOfDay::HoursMinutes() {
  const long s = static_cast<long>(Seconds());
  char text[8];
  std::snprintf(text, sizeof text, "%02ld:%02ld", (s / 3600) % 24, (s / 60) % 60);
  return text;
}

}  // namespace morvik
