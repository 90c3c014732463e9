#pragma once
// One time base for the whole program: every clock wait of the engines and every time-of-day
// read of the shell advances this virtual clock, so runs are deterministic and a recording can be
// decoded as fast as the CPU allows, or paced against the wall clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace morvik {

class VirtualClock {
 public:
  using Nanos = std::int64_t;
  static constexpr Nanos kHookPeriodNanos = 1'000'000;  // hooks run at most once a virtual ms

  Nanos Now() const { return now_; }
  double Seconds() const { return static_cast<double>(now_) * 1e-9; }

  void Advance(Nanos dt) {
    now_ += dt;
    if (now_ >= next_hook_) RunHooks();
  }
  void AdvanceTo(Nanos t) {
    if (t > now_) Advance(t - now_);
  }

  // Pacing: with speed > 0 the clock never runs ahead of the wall clock times speed.
  void SetSpeed(double speed);
  double Speed() const { return speed_; }

  // Hooks run from inside Advance, at most once per kHookPeriodNanos of virtual time: pacing,
  // window events and frame presentation live there, so busy loops stay responsive.
  using HookId = std::size_t;
  HookId AddHook(std::function<void()> hook) {
    hooks_.push_back(std::move(hook));
    return hooks_.size() - 1;
  }
  // For an owner that ends before the clock does.
  void RemoveHook(HookId id) { hooks_[id] = nullptr; }

  // Virtual time that pacing allows now (wall elapsed times speed); meaningful when speed > 0.
  Nanos PacedLimit() const;

 private:
  void RunHooks();
  void Pace();

  Nanos now_ = 0;
  Nanos next_hook_ = kHookPeriodNanos;
  double speed_ = 0.0;
  Nanos pace_origin_virtual_ = 0;
  std::chrono::steady_clock::time_point pace_origin_wall_{};
  std::vector<std::function<void()>> hooks_;
};

}  // namespace morvik
