#pragma once
// The display menu shown beside a fax picture: save, transmit, contrast and quit.
#include <array>
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

constexpr int kFaxAttributes = 16;

// Entry i = floor(max(i - 3, 0) x 1.25): stretches attributes 3..15 over 0..15.
std::array<std::uint8_t, kFaxAttributes> ContrastMap();

// Waits for S, T, C or Q (any case); other keys are ignored.
Screen FaxDisplayMenu(Station& station);
// Key C: remaps the PictureArea through the ContrastMap with the fax engine's code 12.
void ApplyContrast(Station& station);

}  // namespace morvik
