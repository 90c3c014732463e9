#pragma once
// SSTV receive functions 11..18.
#include <cstdint>

#include "engine/shared_areas.h"

namespace morvik {

struct EngineAreas;
class Primitives;

// Working state of one SSTV engine call, set afresh at every call.
struct SstvEngineState {
  std::uint8_t function_code = 0;
  InterfaceRegisters io;
  std::uint32_t row_start = 0;       // screen byte where the current picture row begins
  std::uint32_t write_position = 0;  // next screen byte to write (or read, when sending)
};

// Receives onto the SstvScreen in the mode of s.function_code; the abort key ends it with
// EngineAborted.
void RunSstvReceive(EngineAreas& areas, Primitives& p, SstvEngineState& s);

}  // namespace morvik
