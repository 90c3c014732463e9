#pragma once
// The tune display: the received level as a marker on a vertical scale.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;
class Display;

// Scale geometry (FaxScreen pixels, attribute 15): rails at columns 290 and 310 from row 0 to
// row 255, the marker between them, pointers marking level 64.
constexpr int kTuneLeftRail = 290;
constexpr int kTuneRightRail = 310;
constexpr int kTunePointerLevel = 64;
constexpr int kTunePointerHalfHeight = 10;
constexpr int kTunePointerWidth = 10;
constexpr std::uint8_t kTuneInk = 15;

// The level read of the tune display: strobe (0Eh then 0Fh), first read, 0Bh, second read, 0Fh,
// with no pauses. Returns 0 without touching any port when InterfacePort is 0.
std::uint8_t ReadTuneLevel(Station& station);
// Level = upper four bits of the second read above the upper four bits of the first read.
constexpr std::uint8_t TuneLevel(std::uint8_t first_read, std::uint8_t second_read) {
  return static_cast<std::uint8_t>((second_read & 0xF0) + first_read / 16);
}

void DrawTuneScale(Display& display);
// Erases the marker at the previous row, draws it at the level's row, remembers that row.
void MoveTuneMarker(Station& station, std::uint8_t level);

Screen TuneFromMainMenu(Station& station);
Screen TuneFromSstvMenu(Station& station);

}  // namespace morvik
