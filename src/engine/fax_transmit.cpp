#include "engine/fax_transmit.h"

#include "engine/engine_areas.h"
#include "engine/fax_engine.h"
#include "engine/fax_line_format.h"
#include "engine/primitives.h"

namespace morvik {
namespace {

constexpr int kLeadInTicks = 512;
// Start signal: 1220 cycles of white for 4 ticks and black for 4 ticks (5 s).
constexpr int kStartCycles = 1220;
constexpr int kStartHalfCycleTicks = 4;
// Phasing: 20 lines of sync for 10 ticks and white for 512 ticks.
constexpr int kPhasingLines = 20;
constexpr int kPhasingWhiteTicks = 512;

constexpr std::uint8_t kWhiteStep = 15;  // grey steps sent by SendLevel
constexpr std::uint8_t kBlackStep = 0;


// One line: the sync tone changes just after a falling edge, the pixel tones just after rising
// edges, so the sync lasts 10 1/2 ticks, the last pixel 1/2 tick, and the line 522 ticks.
void TransmitLine(Primitives& p, Display& display, FaxEngineState& s) {
  p.SendSync();
  p.WaitTicks(kFaxSyncTicks);
  for (int i = 0; i < kFaxLinePixelPairs; ++i) {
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

void TransmitFax(EngineAreas& areas, Primitives& p) {
  Display& display = areas.platform.display;
  FaxEngineState& s = areas.fax_engine;
  p.WaitTicks(kLeadInTicks);
  // The abort key is not polled before the first picture line.
  for (int i = 0; i < kStartCycles; ++i) {
    p.SendLevel(kWhiteStep);
    p.WaitTicks(kStartHalfCycleTicks);
    p.SendLevel(kBlackStep);
    p.WaitTicks(kStartHalfCycleTicks);
  }
  for (int i = 0; i < kPhasingLines; ++i) {
    p.SendSync();
    p.WaitTicks(kFaxSyncTicks);
    p.SendLevel(kWhiteStep);
    p.WaitTicks(kPhasingWhiteTicks);
  }
  s.row = 0;
  s.column = kPictureAreaLeft;
  for (int line = 0; line < kFaxPictureLines; ++line) {
    TransmitLine(p, display, s);
    p.PollAbort();
  }
  // The last pixel's tone stays on until the shell switches it off.
}

}  // namespace morvik
