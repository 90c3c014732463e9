/*
 * Turns clock edges, port writes and status reads into ticks, tones and samples, and moves a pixel
 * cursor over the picture. A sample runs from WaitClock through the strobe and the two half reads
 * to an optional grey-step lookup, with each stage leaving its result in the shared
 * InterfaceRegisters. SetRegisters must fill those registers before port traffic starts, because a
 * zero data port means no interface. Failed waits and the abort key leave by exception, so callers
 * need no status checks.
 */
#include "engine/primitives.h"

#include "engine/engine_areas.h"
#include "engine/picture_area.h"
#include "platform/box/io_ports.h"
#include "platform/input/keyboard.h"
#include "platform/screen/display.h"

namespace morvik {
namespace {
constexpr VirtualClock::Nanos kSettlingPauseNanos = 2'000;  // lines settle within 2 µs
}  // namespace

Primitives::Primitives(EngineAreas& areas, InterfaceRegisters& io)
    : ports_(areas.platform.ports),
      keyboard_(areas.platform.keyboard),
      clock_(areas.platform.clock),
      grey_steps_(areas.tables.GreyStepTable()),
      io_(io) {}

// With base 0 the status and control addresses still come out nonzero, so the guards below all
// test data_port.
void SetRegisters(InterfaceRegisters& io, std::uint16_t base) {
  io.data_port = static_cast<std::uint16_t>(base + kDataRegister);
  io.status_port = static_cast<std::uint16_t>(base + kStatusRegister);
  io.control_port = static_cast<std::uint16_t>(base + kControlRegister);
}

void Primitives::WriteData(std::uint8_t value) {
  if (io_.data_port != 0) ports_.Out(io_.data_port, value);
}
void Primitives::WriteControl(std::uint8_t value) {
  if (io_.data_port != 0) ports_.Out(io_.control_port, value);
}
std::uint8_t Primitives::ReadStatus() {
  if (io_.data_port != 0) return ports_.In(io_.status_port);
  clock_.Advance(IoPorts::kReadCostNanos);  // no port: a wait still times out, nothing is read
  return IoPorts::kEmptyStatus;
}

// Step 0 sends kToneBlack itself and step 15 sends 60 more.
void Primitives::SendLevel(std::uint8_t n) { WriteData(static_cast<std::uint8_t>(4 * n + kToneBlack)); }
void Primitives::SendSync() { WriteData(kToneSync); }
void Primitives::ToneOff() { WriteData(kToneOff); }

void Primitives::WaitClockHigh() { WaitClock(kStatusClockBit); }
void Primitives::WaitClockLow() { WaitClock(0); }

// Reads the status until the clock bit reads `want`; a wait that lasts longer than the limit
// ends the engine call.
void Primitives::WaitClock(std::uint8_t want) {
  // This tests a level, not an edge: if the clock already reads `want` it returns at once. Waiting
  // for a full tick therefore takes both a high and a low wait.
  if (io_.data_port != 0) {
    if (!ports_.WaitStatus(io_.status_port, kStatusClockBit, want, kClockWaitLimitNanos)) throw ClockLost{};
    return;
  }
  const auto start = clock_.Now();
  while ((ReadStatus() & kStatusClockBit) != want)
    if (clock_.Now() - start > kClockWaitLimitNanos) throw ClockLost{};
}

void Primitives::WaitTicks(int n) {
  for (int i = 0; i < n; ++i) {
    WaitClockHigh();
    WaitClockLow();
  }
}

// The interface's lines need a moment after a control change; on the virtual box that moment
// is a fixed slice of virtual time, far short of half a tick.
void Primitives::SettlingPause() { clock_.Advance(kSettlingPauseNanos); }

void Primitives::StrobeSample() {
  WriteControl(kControlStrobe);
  SettlingPause();
  WriteControl(kControlIdle);
}

// Expects control to be idle on entry and restores it for the next sample. Reads of A0h and then
// 30h give 30h + 0Ah = 3Ah.
void Primitives::ReadRawLevel() {
  io_.first_read = ReadStatus();  // control at 0Fh: lower half on bits 4..7
  WriteControl(kControlUpperHalf);
  SettlingPause();
  io_.second_read = ReadStatus();
  WriteControl(kControlIdle);
  io_.level = static_cast<std::uint8_t>((io_.second_read & 0xF0) + (io_.first_read & 0xF0) / 16);
}

void Primitives::ToGreyStep() { io_.level = grey_steps_[io_.level]; }

std::uint8_t Primitives::TakeRawSample() {
  WaitClockHigh();
  StrobeSample();
  WaitClockLow();
  ReadRawLevel();
  return io_.level;
}

// The grey step replaces the raw level in io_.level, so sync tests against kSyncLevelLimit need
// TakeRawSample.
std::uint8_t Primitives::TakeSample() {
  TakeRawSample();
  ToGreyStep();
  return io_.level;
}

int Primitives::PollAbortKey() {
  const auto k = keyboard_.Poll();
  if (!k) return -1;
  // The unsigned cast keeps character codes above 127 from turning negative and being mistaken for
  // the -1 of no key.
  return static_cast<unsigned char>(k->Character());
}

void Primitives::PollAbort() {
  if (PollAbortKey() == kAbortKey) throw EngineAborted{};
}

void PlotNext(Display& display, FaxEngineState& state, std::uint8_t attribute) {
  display.PutPixel(state.column, state.row, attribute);
  // After column 639 comes column 128 of the next row. The row has no limit here, so callers count
  // lines or test it.
  if (++state.column >= kFaxScreenWidth) {
    state.column = kPictureAreaLeft;
    ++state.row;
  }
}

void ReadNext(Display& display, FaxEngineState& state) {
  state.io.level = display.GetPixel(state.column, state.row);
  if (++state.column >= kFaxScreenWidth) {
    state.column = kPictureAreaLeft;
    ++state.row;
  }
}

void TakeTwoPixels(Primitives& p, Display& display, FaxEngineState& state) {
  PlotNext(display, state, p.TakeSample());
  PlotNext(display, state, p.TakeSample());
}

// Works from the port base alone, without the clock, and leaves the preamble tone on and control
// idle.
void TransmitPreamble(EngineAreas& areas) {
  const std::uint16_t base = areas.interface_port;
  if (base == 0) return;
  IoPorts& ports = areas.platform.ports;
  ports.Out(base, kToneOff);
  ports.Out(base, kTonePreamble);
  for (int i = 0; i < 8; ++i) {
    ports.Out(static_cast<std::uint16_t>(base + kControlRegister), kControlPreamble);
    ports.Out(static_cast<std::uint16_t>(base + kControlRegister), kControlIdle);
  }
}

void ToneOff(EngineAreas& areas) {
  if (areas.interface_port != 0) areas.platform.ports.Out(areas.interface_port, kToneOff);
}

}  // namespace morvik
