#pragma once
// SSTV repair: walk a marker down the rows, shift rows left, and offer to replace the picture file.
#include <cstdint>
#include <string>

#include "engine/picture_area.h"
#include "shell/screen.h"
#include "store/working_files.h"

namespace morvik {

struct Station;
class Display;

constexpr int kRepairMarkerFirstColumn = 30;
constexpr int kRepairMarkerLastColumn = 35;
constexpr std::uint8_t kRepairMarkerLevel = 50;  // removing the marker restores what it covered
constexpr int kRepairShiftFirstColumn = kSstvWorkAreaLeft;
constexpr std::uint8_t kRepairFillLevel = 0;  // what enters at column 319 at each shift

// Moves columns 38..319 of a row one pixel to the left; column 319 becomes black.
void ShiftRowLeft(Display& display, int row);

// True when `name` is an SSTV picture file of the whole window (length word FFFFh) whose bytes
// are exactly those of `window`: only such a file may be replaced by the repaired picture.
bool FileHoldsPicture(const std::string& name, const std::uint8_t* window);

// Called from the SstvDisplayLoop (key R); returns to it.
Screen SstvRepair(Station& station);

}  // namespace morvik
