#include "tones/tune_display.h"

#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {
namespace {

constexpr int kScaleBottomRow = 255;

// Shows the level until a key is pressed; the key is consumed.
void RunTuneDisplay(Station& station) {
  Platform& p = station.platform;
  DrawTuneScale(p.display);
  bool waiting = false;
  for (;;) {
    MoveTuneMarker(station, ReadTuneLevel(station));
    // A waiting poll: scripted keys are typed here, and with nothing to come the front end
    // waits a frame (the window, keeping virtual time on the wall clock) or ends the run.
    if (!waiting) {
      p.keyboard.BeginWait();
      waiting = true;
    }
    if (p.keyboard.PollWaiting()) return;
  }
}

}  // namespace

std::uint8_t ReadTuneLevel(Station& station) {
  const std::uint16_t base = station.interface_port;
  if (base == 0) return 0;
  IoPorts& ports = station.platform.ports;
  const auto status = static_cast<std::uint16_t>(base + kStatusRegister);
  const auto control = static_cast<std::uint16_t>(base + kControlRegister);
  // The operator tunes by this: its strobe latches the radio's present state, not the reading
  // the box holds back for the engines.
  ports.ReadPresent(true);
  ports.Out(control, kControlStrobe);
  ports.Out(control, kControlIdle);
  ports.ReadPresent(false);
  const std::uint8_t first_read = ports.In(status);
  ports.Out(control, kControlUpperHalf);
  const std::uint8_t second_read = ports.In(status);
  ports.Out(control, kControlIdle);
  return TuneLevel(first_read, second_read);
}

void DrawTuneScale(Display& d) {
  d.Line(kTuneLeftRail, 0, kTuneLeftRail, kScaleBottomRow, kTuneInk);
  d.Line(kTuneRightRail, 0, kTuneRightRail, kScaleBottomRow, kTuneInk);
  constexpr int top = kTunePointerLevel - kTunePointerHalfHeight;
  constexpr int bottom = kTunePointerLevel + kTunePointerHalfHeight;
  // Triangles with their tips on the rails at the pointer level, opening outwards.
  for (const int tip : {kTuneLeftRail, kTuneRightRail}) {
    const int back = tip == kTuneLeftRail ? tip - kTunePointerWidth : tip + kTunePointerWidth;
    d.Line(back, bottom, tip, kTunePointerLevel, kTuneInk);
    d.Line(back, top, tip, kTunePointerLevel, kTuneInk);
    d.Line(back, top, back, bottom, kTuneInk);
  }
}

void MoveTuneMarker(Station& station, std::uint8_t level) {
  Display& d = station.platform.display;
  // The marker fills the columns between the rails without touching them.
  d.Line(kTuneLeftRail + 1, station.previous_tune_row, kTuneRightRail - 1, station.previous_tune_row, 0);
  d.Line(kTuneLeftRail + 1, level, kTuneRightRail - 1, level, kTuneInk);
  station.previous_tune_row = level;
}

Screen TuneFromMainMenu(Station& station) {
  Display& d = station.platform.display;
  d.Clear();
  RunTuneDisplay(station);
  d.Clear();
  return Screen::kMainMenu;
}

Screen TuneFromSstvMenu(Station& station) {
  Display& d = station.platform.display;
  d.Clear();
  d.SetMode(DisplayMode::kFax640x480);
  RunTuneDisplay(station);
  d.Clear();
  return Screen::kSstvMenu;
}

}  // namespace morvik
