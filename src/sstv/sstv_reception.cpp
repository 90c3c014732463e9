#include "sstv/sstv_reception.h"

#include <array>

#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"

namespace morvik {
namespace {

constexpr int kTypedAheadKeys = 5;
constexpr int kLinesAfterLegend = 3;  // text rows 10..12, so the code lines stand on rows 13, 14

constexpr int kMarkWidth = kActiveMarkRight - kActiveMarkLeft + 1;
constexpr int kMarkHeight = kActiveMarkBottom - kActiveMarkTop + 1;
using MarkPixels = std::array<std::uint8_t, kMarkWidth * kMarkHeight>;

// Draws the ActiveMark and returns what it covered.
MarkPixels DrawActiveMark(Display& d) {
  MarkPixels under{};
  for (int y = 0; y < kMarkHeight; ++y)
    for (int x = 0; x < kMarkWidth; ++x) under[y * kMarkWidth + x] = d.GetPixel(kActiveMarkLeft + x, kActiveMarkTop + y);
  d.FillBox(kActiveMarkLeft, kActiveMarkTop, kActiveMarkRight, kActiveMarkBottom, kActiveMarkOn);
  return under;
}

// Erases the ActiveMark: a pixel the engine drew over it while it ran (an Amiga AVT picture's
// column 15) stays; one that still holds the mark gets back what was under it (so does a
// picture pixel of the mark's own grey 40, which cannot be told from it).
void EraseActiveMark(Display& d, const MarkPixels& under) {
  for (int y = 0; y < kMarkHeight; ++y)
    for (int x = 0; x < kMarkWidth; ++x)
      if (d.GetPixel(kActiveMarkLeft + x, kActiveMarkTop + y) == kActiveMarkOn)
        d.PutPixel(kActiveMarkLeft + x, kActiveMarkTop + y, under[y * kMarkWidth + x]);
}

}  // namespace

SstvCodeLines CodeLinesFor(std::uint8_t sstv_function) {
  switch (sstv_function) {
    case kRobotBw8: return {" 8", "BW"};
    case kRobotBw36:
    case kRobotBw36Free: return {"36", "BW"};
    case kRobotColour36: return {"36", "RC"};
    case kRobotColour72: return {"72", "RC"};
    case kScottie1: return {"", "S1"};
    case kScottie2: return {"", "S2"};
    case kAmigaAvt94: return {"AV", "94"};
    default: return {"", ""};
  }
}

Screen StartSstvReception(Station& station) {
  if (station.interface_port == 0) return Screen::kSstvMenu;
  PrepareSstvScreen(station);
  Display& d = station.platform.display;
  for (int i = 0; i < kLinesAfterLegend; ++i) d.PrintLine();
  const SstvCodeLines code = CodeLinesFor(station.sstv_function);
  d.PrintLine(code.first);
  d.PrintLine(code.second);
  return SstvEngineCall(station);
}

Screen SstvEngineCall(Station& station) {
  Platform& p = station.platform;
  const MarkPixels under_mark = DrawActiveMark(p.display);
  for (int i = 0; i < kTypedAheadKeys; ++i) p.keyboard.Poll();
  station.request.SetFunctionCode(station.sstv_function);
  station.request.SetPort(station.interface_port);
  RunSstvEngine(station);
  while (p.keyboard.Poll()) {
  }
  if (station.sstv_function == kSendBw8 || station.sstv_function == kSendBw36) ToneOff(station);
  EraseActiveMark(p.display, under_mark);
  return Screen::kSstvDisplayLoop;
}

}  // namespace morvik
