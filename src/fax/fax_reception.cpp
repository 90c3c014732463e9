#include "fax/fax_reception.h"

#include "engine/fax_engine.h"
#include "engine/primitives.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {
namespace {
constexpr int kTypedAheadKeys = 5;  // up to five keys typed before the call are thrown away
}  // namespace

Screen StartFaxReception(Station& station) { return RunFaxActivity(station, station.receive_mode); }

Screen RunFaxActivity(Station& station, std::uint8_t code) {
  Keyboard& keyboard = station.platform.keyboard;
  ShowActiveStatus(station);
  for (int i = 0; i < kTypedAheadKeys; ++i) keyboard.Poll();
  if (station.interface_port == 0) return Screen::kMainMenu;
  station.request.SetFunctionCode(code);
  station.request.SetPort(station.interface_port);
  RunFaxEngine(station);
  // Keys typed during the call are gone when the display menu starts.
  while (keyboard.Poll()) {
  }
  if (code == kTransmitFax) ToneOff(station);
  ShowCommandStatus(station);
  return Screen::kFaxDisplayMenu;
}

}  // namespace morvik
