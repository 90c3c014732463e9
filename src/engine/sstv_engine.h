#pragma once
// The SSTV engine's single entry: reads the EngineRequest and runs the receive (11..18), send
// (20, 21) or fax-screen reduction (30) function its code names.
#include <cstdint>

namespace morvik {

struct EngineAreas;

enum SstvFunction : std::uint8_t {
  kRobotBw8 = 11,
  kRobotBw36 = 12,
  kRobotColour36 = 13,
  kRobotColour72 = 14,
  kScottie1 = 15,
  kScottie2 = 16,
  kAmigaAvt94 = 17,
  kRobotBw36Free = 18,
  kSendBw8 = 20,
  kSendBw36 = 21,
  kReduceFaxScreen = 30,
};

void RunSstvEngine(EngineAreas& areas);

}  // namespace morvik
