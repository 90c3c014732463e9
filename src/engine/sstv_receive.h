#pragma once
// SSTV receive functions 11..18 and the fax-screen reduction (30).
#include <cstdint>

#include "engine/shared_areas.h"

namespace morvik {

struct Station;
class Primitives;

// Working state of one SSTV engine call, set afresh at every call.
struct SstvEngineState {
  std::uint8_t function_code = 0;
  InterfaceRegisters io;
  std::uint32_t row_start = 0;       // screen byte where the current picture row begins
  std::uint32_t write_position = 0;  // next screen byte to write (or read, when sending)
};

void RunSstvReceive(Station& station, Primitives& p, SstvEngineState& s);
void ReduceFaxScreen(Station& station);

}  // namespace morvik
