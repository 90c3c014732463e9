#include "sstv/sstv_reception.h"

#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"

namespace morvik {
namespace {

constexpr int kTypedAheadKeys = 5;
constexpr int kLinesAfterLegend = 3;  // text rows 10..12, so the code lines stand on rows 13, 14

void DrawActiveMark(Display& d, std::uint8_t value) {
  d.FillBox(kActiveMarkLeft, kActiveMarkTop, kActiveMarkRight, kActiveMarkBottom, value);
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
  DrawActiveMark(p.display, kActiveMarkOn);
  for (int i = 0; i < kTypedAheadKeys; ++i) p.keyboard.Poll();
  station.request.SetFunctionCode(station.sstv_function);
  station.request.SetPort(station.interface_port);
  RunSstvEngine(station);
  while (p.keyboard.Poll()) {
  }
  if (station.sstv_function == kSendBw8 || station.sstv_function == kSendBw36) ToneOff(station);
  DrawActiveMark(p.display, 0);
  return Screen::kSstvDisplayLoop;
}

}  // namespace morvik
