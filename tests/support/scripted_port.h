#pragma once
// A stand-in for the interface box in engine tests: the clock from the virtual clock (high in
// the first half of every 512 µs tick), the received level from a function of the tick number
// at the strobe, and a log of every data-register write with its virtual time.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/box/io_ports.h"
#include "platform/virtual_clock.h"

namespace morvik::test {

class ScriptedPort final : public PortDevice {
 public:
  static constexpr VirtualClock::Nanos kTickNanos = 512'000;

  struct DataWrite {
    VirtualClock::Nanos at;
    std::uint8_t value;
  };

  explicit ScriptedPort(VirtualClock& clock) : clock_(clock) {}

  // level_at(tick): the raw level latched by a strobe during that tick (tick 0 starts at time 0).
  void SetLevels(std::function<std::uint8_t(std::int64_t tick)> level_at) { level_at_ = std::move(level_at); }
  // The clock stops (bit 3 steady, low unless `steady_high`) from this tick on; negative = never.
  void StopClockAt(std::int64_t tick, bool steady_high = false) {
    stop_tick_ = tick;
    stopped_high_ = steady_high;
  }
  // The clock is low before this tick and runs from it on.
  void StartClockAt(std::int64_t tick) { start_tick_ = tick; }

  std::uint8_t ReadStatus() override;
  void WriteData(std::uint8_t value) override { writes_.push_back({clock_.Now(), value}); }
  void WriteControl(std::uint8_t value) override;

  const std::vector<DataWrite>& DataWrites() const { return writes_; }
  const std::vector<std::uint8_t>& ControlWrites() const { return control_; }
  std::int64_t StrobeCount() const { return strobes_; }
  static std::int64_t TickOf(VirtualClock::Nanos t) { return t / kTickNanos; }

 private:
  VirtualClock& clock_;
  std::function<std::uint8_t(std::int64_t)> level_at_;
  std::int64_t stop_tick_ = -1;
  std::int64_t start_tick_ = 0;
  bool stopped_high_ = false;
  std::uint8_t latched_ = 0;
  std::uint8_t control_value_ = 0x0F;
  std::int64_t strobes_ = 0;
  std::vector<DataWrite> writes_;
  std::vector<std::uint8_t> control_;
};

}  // namespace morvik::test
