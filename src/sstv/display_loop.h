#pragma once
// The SstvDisplayLoop (keys S, T, Q, C, R) and the histogram contrast stretch.
#include <array>
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen SstvDisplayLoop(Station& station);

// The contrast stretch's pieces, exposed for tests.
constexpr int kHistogramLevels = 64;
using SstvHistogram = std::array<std::uint32_t, kHistogramLevels>;

// Counts the levels of rows 0..199, columns 50..319 of the window; values above 63 have no
// counter and are left out.
SstvHistogram CountSstvLevels(const std::uint8_t* window);
// Gain 63 / (w - b) in single precision; 0 when w <= b (no stretch).
float ContrastGain(int black_level, int white_level);
// One level through the stretch: v below b is raised to b, then floor((v - b) x gain) in double
// precision, at most 63.
std::uint8_t StretchLevel(std::uint8_t v, int black_level, float gain);
// Stretches the SstvWorkArea (rows 0..199, columns 37..319) of the window. With w <= b the
// picture is left as it is.
void StretchWorkArea(std::uint8_t* window, int black_level, int white_level);

}  // namespace morvik
