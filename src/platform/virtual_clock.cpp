/*
 * Holds virtual time back to the wall clock and runs the periodic hooks.
 */
#include "platform/virtual_clock.h"

#include <thread>

namespace morvik {

void VirtualClock::SetSpeed(double speed) {
  speed_ = speed > 0.0 ? speed : 0.0;
  // Both origins restart together, so time spent at an earlier speed is not recounted at the new
  // one.
  pace_origin_virtual_ = now_;
  pace_origin_wall_ = std::chrono::steady_clock::now();
}

VirtualClock::Nanos VirtualClock::PacedLimit() const {
  const auto wall = std::chrono::steady_clock::now() - pace_origin_wall_;
  const double ns = std::chrono::duration<double, std::nano>(wall).count() * speed_;
  return pace_origin_virtual_ + static_cast<Nanos>(ns);
}

void VirtualClock::Pace() {
  if (speed_ <= 0.0) return;
  const Nanos ahead = now_ - PacedLimit();
  if (ahead > 0) {
    // The lead is virtual time: 2 ms ahead at speed 2 means 1 ms of sleep.
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<Nanos>(ahead / speed_)));
  }
}

void VirtualClock::RunHooks() {
  // Set before the hooks run, so a hook that advances the clock by less than a period does not
  // re-enter here.
  next_hook_ = now_ + kHookPeriodNanos;
  Pace();
  for (auto& hook : hooks_)
    if (hook) hook();
}

}  // namespace morvik
