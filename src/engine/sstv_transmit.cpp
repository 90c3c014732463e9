#include "engine/sstv_transmit.h"

#include "engine/engine_areas.h"
#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "engine/sstv_receive.h"
#include "platform/screen/display.h"

namespace morvik {
namespace {

constexpr int kScreenRowBytes = Display::kSstvWidth;

// Start bit, the data byte least significant bit first, stop bit; the hold times alternate
// 58, 59, ... from the start bit on.
void SendVisHeader(Primitives& p, std::uint8_t data_byte) {
  for (int bit = 0; bit < kVisBits; ++bit) {
    std::uint8_t tone = kToneSync;  // start and stop bits
    if (bit >= 1 && bit <= 8) tone = (data_byte >> (bit - 1)) & 1 ? kToneVisOne : kToneVisZero;
    p.WriteData(tone);
    p.WaitTicks(bit % 2 == 0 ? kVisShortBitTicks : kVisLongBitTicks);
  }
}

// Sync, porch, then one tone per pixel, each written just after a rising clock edge and held
// for that one tick. The pixel code is the screen byte plus 89 in 8 bits: 0..60 is black..white.
void SendLine(Primitives& p, const std::uint8_t* screen, const SstvSendMode& m, SstvEngineState& s) {
  p.SendSync();
  p.WaitTicks(kSendSyncTicks);
  if (m.porch_before_ticks > 0) {
    p.WriteData(kToneBlack);
    p.WaitTicks(m.porch_before_ticks);
  }
  for (int i = 0; i < m.pixels_per_line; ++i) {
    p.WaitClockHigh();
    const std::uint8_t v = screen[s.write_position];
    s.write_position += static_cast<std::uint32_t>(m.pixel_step);
    p.WriteData(static_cast<std::uint8_t>(kToneBlack + v));
    p.WaitClockLow();
  }
  if (m.porch_after_ticks > 0) {
    p.WriteData(kToneBlack);
    p.WaitTicks(m.porch_after_ticks);
  }
}

void SendRows(Primitives& p, const std::uint8_t* screen, const SstvSendMode& m, SstvEngineState& s) {
  int repeat = kRepeatEveryRows;
  for (int rows = m.rows_used; rows > 0; --rows) {
    SendLine(p, screen, m, s);
    p.PollAbort();
    if (--repeat == 0) {
      s.write_position = s.row_start;
      SendLine(p, screen, m, s);
      repeat = kRepeatEveryRows;
    }
    s.row_start += static_cast<std::uint32_t>(m.row_step * kScreenRowBytes);
    s.write_position = s.row_start;
  }
}

}  // namespace

void RunSstvSend(EngineAreas& areas, Primitives& p, SstvEngineState& s) {
  const SstvSendMode& m = s.function_code == kSendBw8 ? kSendBw8Mode : kSendBw36Mode;
  const std::uint8_t* screen = areas.platform.display.SstvWindow();

  p.WaitTicks(kSendLeadInTicks);
  s.row_start = static_cast<std::uint32_t>(m.first_x);
  s.write_position = s.row_start;
  SendVisHeader(p, m.vis_byte);
  try {
    SendRows(p, screen, m, s);
  } catch (const EngineAborted&) {
    p.ToneOff();  // an aborted picture ends with the tone off as a whole one does
    throw;
  }
  p.ToneOff();
}

}  // namespace morvik
