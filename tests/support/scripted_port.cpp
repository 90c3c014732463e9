/*
 * Computes the clock bit from virtual time at each read, but holds the level from the last strobe.
 */
#include "support/scripted_port.h"

namespace morvik::test {

std::uint8_t ScriptedPort::ReadStatus() {
  const std::int64_t tick = TickOf(clock_.Now());
  bool clock_high = (clock_.Now() % kTickNanos) < kTickNanos / 2;
  if (stop_tick_ >= 0 && tick >= stop_tick_) clock_high = stopped_high_;
  if (tick < start_tick_) clock_high = false;
  // Control bit 2 picks the half: latched 0xA5 gives 5 when set, A when clear.
  const std::uint8_t half = (control_value_ & 0x04) ? (latched_ & 0x0F) : (latched_ >> 4);
  return static_cast<std::uint8_t>((half << 4) | (clock_high ? 0x08 : 0x00) | 0x07);
}

void ScriptedPort::WriteControl(std::uint8_t value) {
  control_.push_back(value);
  // Strobe: control bit 0 going low latches the level of this tick.
  if ((control_value_ & 0x01) && !(value & 0x01)) {
    ++strobes_;
    latched_ = level_at_ ? level_at_(TickOf(clock_.Now())) : 0;
  }
  // Stored last, since the edge test needs the previous value.
  control_value_ = value;
}

}  // namespace morvik::test
