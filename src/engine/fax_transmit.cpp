#include "engine/fax_transmit.h"

#include "engine/fax_engine.h"
#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {
namespace {

constexpr int kLeadInTicks = 512;
// Start signal: 1220 cycles of white for 4 ticks and black for 4 ticks (5 s).
constexpr int kStartCycles = 1220;
constexpr int kStartHalfCycleTicks = 4;
// Phasing: 20 lines of sync for 10 ticks and white for 512 ticks.
constexpr int kPhasingLines = 20;
constexpr int kPhasingWhiteTicks = 512;
constexpr int kSyncIntervalTicks = 10;

constexpr std::uint8_t kWhiteLevel = 15;
constexpr std::uint8_t kBlackLevel = 0;

constexpr int kPictureLines = 480;
constexpr int kPicturePixelPairs = 256;
constexpr std::uint16_t kPictureLeft = 128;
constexpr std::uint16_t kPictureRows = 480;
constexpr int kScreenWidth = 640;
constexpr int kBufferBlockBytes = 8 * kScreenWidth;  // 8 full rows of the ImageBuffer

// One line: the sync tone changes just after a falling edge, the pixel tones just after rising
// edges, so the sync lasts 10 1/2 ticks, the last pixel 1/2 tick, and the line 522 ticks.
void TransmitLine(Primitives& p, Display& display, FaxEngineState& s) {
  p.SendSync();
  p.WaitTicks(kSyncIntervalTicks);
  for (int i = 0; i < kPicturePixelPairs; ++i) {
    p.WaitClockHigh();
    ReadNext(display, s);
    p.SendLevel(s.io.level);
    p.WaitClockLow();
    p.WaitClockHigh();
    ReadNext(display, s);
    p.SendLevel(s.io.level);
    p.WaitClockLow();
  }
}

}  // namespace

void TransmitFax(Station& station, Primitives& p) {
  Display& display = station.platform.display;
  FaxEngineState& s = station.fax_engine;
  p.WaitTicks(kLeadInTicks);
  // The abort key is not polled before the first picture line.
  for (int i = 0; i < kStartCycles; ++i) {
    p.SendLevel(kWhiteLevel);
    p.WaitTicks(kStartHalfCycleTicks);
    p.SendLevel(kBlackLevel);
    p.WaitTicks(kStartHalfCycleTicks);
  }
  for (int i = 0; i < kPhasingLines; ++i) {
    p.SendSync();
    p.WaitTicks(kSyncIntervalTicks);
    p.SendLevel(kWhiteLevel);
    p.WaitTicks(kPhasingWhiteTicks);
  }
  s.row = 0;
  s.column = kPictureLeft;
  for (int line = 0; line < kPictureLines; ++line) {
    TransmitLine(p, display, s);
    if (p.PollAbortKey() == kAbortKey) return;
  }
  // The last pixel's tone stays on until the shell switches it off.
}

void ShowBuffer(Station& station) {
  FaxEngineState& s = station.fax_engine;
  Display& display = station.platform.display;
  const std::uint8_t* level_map = station.request.LevelMap();
  if (s.function_code == kShowBufferFirst) {
    s.column = 0;
    s.row = 0;
  }
  // Outside the screen (more blocks than a screen holds) the pixel writes are ignored.
  for (int i = 0; i < kBufferBlockBytes; ++i) {
    const std::uint8_t b = station.image_buffer[s.buffer_position++];
    display.PutPixel(s.column, s.row, level_map[b]);
    if (++s.column == kScreenWidth) {
      s.column = 0;
      ++s.row;
    }
  }
}

void RemapPicture(Station& station) {
  FaxEngineState& s = station.fax_engine;
  Display& display = station.platform.display;
  const std::uint8_t* level_map = station.request.LevelMap();
  s.column = kPictureLeft;
  s.row = 0;
  // Each pixel is read before it is written; PlotNext then moves on.
  while (s.row < kPictureRows) {
    s.io.level = display.GetPixel(s.column, s.row);
    PlotNext(display, s, level_map[s.io.level]);
  }
}

}  // namespace morvik
