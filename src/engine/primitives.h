#pragma once
// The small operations through which the engines talk to the interface box, the screen and the
// keyboard. Timing rests on the InterfaceClock (status bit 3): a tick is one period of 512 µs.
// Every operation that consumes ticks ends just after a falling edge of the clock.
#include <cstdint>

#include "engine/shared_areas.h"
#include "platform/box/registers.h"

namespace morvik {

struct EngineAreas;
class IoPorts;
class Keyboard;
class Display;
class VirtualClock;

constexpr int kSyncLevelLimit = 16;  // a raw level below 16 (upper four bits 0) is the sync tone
// The engines' abort key: the lower-case letter only (an upper-case A does not abort).
constexpr int kAbortKey = 'a';

// A clock wait gives up after this much virtual time without the edge it waits for (the box's
// clock stops when its recording ends); the engine call then ends as the abort key would end it.
constexpr std::int64_t kClockWaitLimitNanos = 1'000'000'000;

// Thrown by a clock wait that timed out; caught at the engine entries.
struct ClockLost {};
// Thrown by PollAbort when it takes the abort key; caught at the engine entries beside ClockLost,
// so every engine function ends the same way on the operator's "a": with what it did so far.
struct EngineAborted {};

class Primitives {
 public:
  // `io` holds the register addresses and receives first read, second read and level; the
  // areas' GreyStepTable is the one ToGreyStep uses.
  Primitives(EngineAreas& areas, InterfaceRegisters& io);

  // Tone side.
  void WriteData(std::uint8_t value);
  void SendLevel(std::uint8_t n);  // data = 4n + 89
  void SendSync();                 // data = 48
  void ToneOff();                  // data = FFh

  // Clock side.
  void WaitClockHigh();
  void WaitClockLow();
  void WaitTicks(int n);

  // Level side.
  void SettlingPause();
  void StrobeSample();
  void ReadRawLevel();
  void ToGreyStep();
  std::uint8_t TakeRawSample();
  std::uint8_t TakeSample();

  // Keyboard side: the character of a waiting key (0 for a key without one), or -1.
  int PollAbortKey();
  // Takes one waiting key; throws EngineAborted when it is the abort key (any other is dropped).
  void PollAbort();

  InterfaceRegisters& io() { return io_; }

 private:
  void WriteControl(std::uint8_t value);
  std::uint8_t ReadStatus();
  void WaitClock(std::uint8_t want);

  IoPorts& ports_;
  Keyboard& keyboard_;
  VirtualClock& clock_;
  const std::uint8_t* grey_steps_;
  InterfaceRegisters& io_;
};

// Fills the engine registers from a port base: data = base, status = base + 1, control = base + 2.
void SetRegisters(InterfaceRegisters& io, std::uint16_t base);

// Screen side of the fax engine: draw / read at (column, row) and advance, wrapping from
// column 640 to column 128 of the next row (inside the PictureArea).
void PlotNext(Display& display, FaxEngineState& state, std::uint8_t attribute);
void ReadNext(Display& display, FaxEngineState& state);
void TakeTwoPixels(Primitives& p, Display& display, FaxEngineState& state);

// The shell's direct uses of the interface; with InterfacePort 0 they write nothing.
void TransmitPreamble(EngineAreas& areas);
void ToneOff(EngineAreas& areas);

}  // namespace morvik
