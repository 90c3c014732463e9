#pragma once
// SSTV reception: the screen with legend and code lines, and SstvEngineCall, the sequence around
// every SSTV engine call (also used for sending).
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

// The ActiveMark: a 7 x 7 square at (9, 151)..(15, 157), value 40 while the engine runs, 0 after.
constexpr int kActiveMarkLeft = 9, kActiveMarkTop = 151, kActiveMarkRight = 15, kActiveMarkBottom = 157;
constexpr std::uint8_t kActiveMarkOn = 40;

// The two code lines shown on text rows 13 and 14 while a picture of that function comes in.
struct SstvCodeLines {
  const char* first;
  const char* second;
};
SstvCodeLines CodeLinesFor(std::uint8_t sstv_function);

// Starts reception with station.sstv_function set (11..18).
Screen StartSstvReception(Station& station);
// ActiveMark, key flush, request, engine, flush, tone off after sending, mark off; returns the
// SstvDisplayLoop.
Screen SstvEngineCall(Station& station);

}  // namespace morvik
