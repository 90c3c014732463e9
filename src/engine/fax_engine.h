#pragma once
// The fax engine's single entry: reads the EngineRequest, runs the function its code names
// (receive 1..5, transmit 6, buffer display 10 and 11, remap 12) and returns.
#include <cstdint>

namespace morvik {

struct EngineAreas;

enum FaxFunction : std::uint8_t {
  kAutoStartCrystal = 1,
  kAutoStartLine = 2,
  kManualStartCrystal = 3,
  kManualStartLine = 4,
  kWeatherFax = 5,
  kTransmitFax = 6,
  kShowBufferFirst = 10,
  kShowBufferNext = 11,
  kRemapPicture = 12,
};

void RunFaxEngine(EngineAreas& areas);

}  // namespace morvik
