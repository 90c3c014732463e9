/*
 * Exercises the small port, clock, display and keyboard operations that the fax and SSTV engines
 * are built on, then the two engine entries with codes they do not handle. Nothing runs in real
 * time: the scripted port derives its ticks from the rig's virtual clock, which status reads move
 * forward and writes leave alone. Timing checks therefore compare that clock with tick edges, and
 * an unchanged clock shows that no status was read. A sample travels from the port into the
 * registers' level, where the grey table turns it into a step.
 */
#include "engine/primitives.h"

#include <gtest/gtest.h>

#include <deque>

#include "engine/fax_engine.h"
#include "engine/sstv_engine.h"
#include "shell/startup.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

using Nanos = VirtualClock::Nanos;
constexpr Nanos kTick = test::ScriptedPort::kTickNanos;
constexpr std::uint16_t kBase = 0x378;

// A port whose status reads come from a list, for the level assembly.
class ListedStatusPort final : public PortDevice {
 public:
  // The list must hold one status for each read to come, since front() on an empty deque is
  // undefined; one raw level uses up two.
  explicit ListedStatusPort(std::deque<std::uint8_t> statuses) : statuses_(std::move(statuses)) {}
  std::uint8_t ReadStatus() override {
    const std::uint8_t s = statuses_.front();
    statuses_.pop_front();
    return s;
  }
  void WriteData(std::uint8_t) override {}
  void WriteControl(std::uint8_t value) override { control.push_back(value); }
  std::vector<std::uint8_t> control;

 private:
  std::deque<std::uint8_t> statuses_;
};

// Member order matters: port takes the clock from rig, and p is built from rig's station and io,
// so those come first. SetRegisters can run after p exists because p works on this same io, which
// also lets a test set or read io.level directly.
struct PrimitivesRig {
  PrimitivesRig() : port(rig.platform.clock) {
    rig.platform.ports.Attach(kBase, &port);
    SetRegisters(io, kBase);
    BuildFaxGreyStepTable(rig.st().tables.GreyStepTable());
  }
  Nanos Now() const { return rig.platform.clock.Now(); }
  test::Rig rig;
  test::ScriptedPort port;
  InterfaceRegisters io;
  Primitives p{rig.st(), io};
};

// The second read gives the upper four bits and the first read the lower four: A7h then 5Fh leaves
// Ah and 5h, so the level is 5Ah. The lower half of either status must not leak in.
TEST(Primitives, LevelAssemblyTakesTheUpperHalvesOfBothReads) {
  const struct {
    std::uint8_t first, second, level;
  } cases[] = {{0xA7, 0x5F, 0x5A}, {0x0F, 0x00, 0x00}, {0xF0, 0xF0, 0xFF}, {0x38, 0xC7, 0xC3}};
  for (const auto& c : cases) {
    test::Rig rig;
    ListedStatusPort port({c.first, c.second});
    rig.platform.ports.Attach(kBase, &port);
    InterfaceRegisters io;
    SetRegisters(io, kBase);
    Primitives p(rig.st(), io);
    p.ReadRawLevel();
    EXPECT_EQ(io.first_read, c.first);
    EXPECT_EQ(io.second_read, c.second);
    EXPECT_EQ(io.level, c.level);
    EXPECT_EQ(port.control, (std::vector<std::uint8_t>{0x0B, 0x0F}));
  }
  // 5Ah (90) is grey step 3 in the fax table.
  PrimitivesRig r;
  r.io.level = 0x5A;
  r.p.ToGreyStep();
  EXPECT_EQ(r.io.level, 3);
}

// The level encodes the tick it was strobed in, so a sample taken a tick early or late shows as a
// wrong value. WaitTicks(3) from time 0 ends in tick 2; the first sample is then strobed in tick 3
// and must be 21.
TEST(Primitives, SamplesStrobeAfterTheRisingEdgeAndReadAfterTheFallingEdge) {
  PrimitivesRig r;
  r.port.SetLevels([](std::int64_t tick) { return static_cast<std::uint8_t>(tick * 7); });
  r.p.WaitTicks(3);
  for (int i = 0; i < 20; ++i) {
    const std::int64_t tick = r.Now() / kTick + 1;  // the next tick's strobe
    EXPECT_EQ(r.p.TakeRawSample(), static_cast<std::uint8_t>(tick * 7));
    // Ends just after the falling edge in the middle of that tick.
    EXPECT_EQ(r.Now() / kTick, tick);
    EXPECT_LE(r.Now() % kTick - kTick / 2, IoPorts::kReadCostNanos * 3);
  }
  EXPECT_EQ(r.port.StrobeCount(), 20);
  r.port.SetLevels([](std::int64_t) { return std::uint8_t{90}; });
  EXPECT_EQ(r.p.TakeSample(), 3);
}

TEST(Primitives, WaitTicksEndsJustAfterTheNthFallingEdge) {
  for (int n : {1, 10, 1000}) {
    PrimitivesRig r;
    r.p.WaitTicks(1);  // now just after a falling edge
    // Rounding down to a half tick removes the polling delay and leaves the time of the falling
    // edge itself. The wait may overshoot its own edge by one status read, the step in which
    // polling moves the clock.
    const Nanos edge = r.Now() - r.Now() % (kTick / 2);
    r.p.WaitTicks(n);
    const Nanos expected = edge + n * kTick;
    EXPECT_GE(r.Now(), expected) << n;
    EXPECT_LT(r.Now(), expected + IoPorts::kReadCostNanos + 1) << n;
  }
  // From the high half of a tick, the first wait ends at that tick's falling edge.
  PrimitivesRig r;
  r.rig.platform.clock.AdvanceTo(5 * kTick + 1000);
  r.p.WaitTicks(2);
  // Half tick 13 is the low half of tick 6: the rest of tick 5 counted as the first wait, so the
  // second ends one tick later.
  EXPECT_EQ(r.Now() / (kTick / 2), 2 * 6 + 1);
}

// A wait needs to see high and then low, so a clock stuck at either level must be caught. The 50
// waits end well before tick 100, yet the expected time is tick 100 plus the limit: the limit runs
// from where the clock stopped, not from the start of the call.
TEST(Primitives, ClockWaitGivesUpWhenTheClockStops) {
  for (bool steady_high : {false, true}) {
    PrimitivesRig r;
    r.port.StopClockAt(100, steady_high);
    r.p.WaitTicks(50);
    EXPECT_THROW(r.p.WaitTicks(100), ClockLost);
    EXPECT_NEAR(static_cast<double>(r.Now()), 100.0 * kTick + kClockWaitLimitNanos, kTick);
  }
}

// A grey step is sent as 89 + 4 x step, so step 7 gives 117; sync (48) and tone off (FFh) lie
// outside the range 89..149.
TEST(Primitives, ToneWrites) {
  PrimitivesRig r;
  r.p.SendLevel(0);
  r.p.SendLevel(15);
  r.p.SendLevel(7);
  r.p.SendSync();
  r.p.ToneOff();
  std::vector<int> values;
  for (const auto& w : r.port.DataWrites()) values.push_back(w.value);
  EXPECT_EQ(values, (std::vector<int>{89, 149, 117, 48, 0xFF}));
}

TEST(Primitives, PreambleAndToneOffWrites) {
  PrimitivesRig r;
  r.rig.st().interface_port = kBase;
  r.rig.platform.clock.AdvanceTo(12345);
  TransmitPreamble(r.rig.st());
  ASSERT_EQ(r.port.DataWrites().size(), 2u);
  EXPECT_EQ(r.port.DataWrites()[0].value, 0xFF);
  EXPECT_EQ(r.port.DataWrites()[1].value, 0x00);
  std::vector<std::uint8_t> pulses;
  for (int i = 0; i < 8; ++i) pulses.insert(pulses.end(), {0x0D, 0x0F});
  EXPECT_EQ(r.port.ControlWrites(), pulses);
  EXPECT_EQ(r.Now(), 12345) << "no pauses between the writes";
  ToneOff(r.rig.st());
  EXPECT_EQ(r.port.DataWrites().back().value, 0xFF);
  EXPECT_EQ(r.port.DataWrites().size(), 3u);

  // With no interface nothing is written anywhere.
  PrimitivesRig none;
  none.rig.st().interface_port = 0;
  TransmitPreamble(none.rig.st());
  ToneOff(none.rig.st());
  EXPECT_EQ(none.rig.platform.ports.WriteCount(), 0u);
}

// Column and row always name the next pixel. Passing column 639 returns to 128, not 0, and moves
// down a row, so the columns left of the picture stay untouched.
TEST(Primitives, PlotNextAndReadNextWrapIntoThePictureArea) {
  test::Rig rig;
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  FaxEngineState s;
  s.column = 638;
  s.row = 10;
  PlotNext(d, s, 5);
  PlotNext(d, s, 9);
  EXPECT_EQ(d.GetPixel(638, 10), 5);
  EXPECT_EQ(d.GetPixel(639, 10), 9);
  EXPECT_EQ(s.column, 128);
  EXPECT_EQ(s.row, 11);
  d.PutPixel(128, 11, 12);
  d.PutPixel(639, 11, 4);
  ReadNext(d, s);
  EXPECT_EQ(s.io.level, 12);
  EXPECT_EQ(s.column, 129);
  s.column = 639;
  ReadNext(d, s);
  EXPECT_EQ(s.io.level, 4);
  EXPECT_EQ(s.column, 128);
  EXPECT_EQ(s.row, 12);
  // 512 calls from column 128 cover one row of the PictureArea.
  for (int i = 0; i < 512; ++i) PlotNext(d, s, 1);
  EXPECT_EQ(s.column, 128);
  EXPECT_EQ(s.row, 13);
  EXPECT_EQ(d.GetPixel(127, 12), 0);
  // Off the screen a plot is ignored.
  s.row = 480;
  PlotNext(d, s, 7);
  // The position moves on even when nothing is drawn.
  EXPECT_EQ(s.column, 129);
}

// Three results must stay distinct: -1 for an empty queue, 0 for a key without a character,
// otherwise the character.
TEST(Primitives, PollAbortKeyTakesOneKeyWithoutWaiting) {
  PrimitivesRig r;
  EXPECT_EQ(r.p.PollAbortKey(), -1);
  EXPECT_EQ(r.Now(), 0) << "no waiting";
  r.rig.platform.keyboard.Press(Key{'b'});
  EXPECT_EQ(r.p.PollAbortKey(), 'b');
  EXPECT_EQ(r.p.PollAbortKey(), -1);
  r.rig.platform.keyboard.Press(Key{Key::kF1});
  EXPECT_EQ(r.p.PollAbortKey(), 0) << "a key without a character matches no letter";
}

// Only a lower-case "a" ends an engine function; other keys are taken and forgotten. The SSTV
// engine waits here for a sync that never comes, until the clock stops at 2 s.
TEST(Primitives, OnlyLowerCaseAAborts) {
  const struct {
    std::vector<int> keys;
    bool aborted;
  } cases[] = {{{'A'}, false}, {{'b', Key::kF1, 'A'}, false}, {{'a'}, true}, {{'A', 'x', 'a'}, true}};
  for (const auto& c : cases) {
    PrimitivesRig r;
    r.port.SetLevels([](std::int64_t) { return std::uint8_t{150}; });
    r.port.StopClockAt(4000);
    for (int k : c.keys) r.rig.platform.keyboard.Press(Key{k});
    r.rig.st().request.SetFunctionCode(kRobotBw8);
    r.rig.st().request.SetPort(kBase);
    RunSstvEngine(r.rig.st());
    // Without an abort the engine returns only after the clock has stopped, so the end time tells
    // the two cases apart.
    EXPECT_EQ(r.Now() < 4000 * kTick, c.aborted);
    EXPECT_FALSE(r.rig.platform.keyboard.Poll().has_value()) << "keys were taken";
  }
}

TEST(EngineEntries, UnknownCodesWriteOnlyTheIdleControl) {
  for (int code : {0, 7, 8, 9, 13, 50, 255}) {
    PrimitivesRig r;
    r.rig.st().request.SetFunctionCode(static_cast<std::uint8_t>(code));
    r.rig.st().request.SetPort(kBase);
    // Unusual values, so that a reset of the drawing position would show.
    r.rig.st().fax_engine.column = 300;
    r.rig.st().fax_engine.row = 7;
    const auto changes = r.rig.platform.display.ChangeCount();
    RunFaxEngine(r.rig.st());
    EXPECT_EQ(r.port.ControlWrites(), std::vector<std::uint8_t>{0x0F}) << code;
    EXPECT_TRUE(r.port.DataWrites().empty()) << code;
    EXPECT_EQ(r.Now(), 0) << "no status read, code " << code;
    EXPECT_EQ(r.rig.st().fax_engine.column, 300);
    EXPECT_EQ(r.rig.st().fax_engine.row, 7);
    EXPECT_EQ(r.rig.platform.display.ChangeCount(), changes);
  }
  // 6 and 10 are functions of the fax engine; the SSTV entry must treat them as unknown.
  for (int code : {0, 1, 6, 10, 19, 22, 29, 31, 255}) {
    PrimitivesRig r;
    r.rig.st().request.SetFunctionCode(static_cast<std::uint8_t>(code));
    r.rig.st().request.SetPort(kBase);
    RunSstvEngine(r.rig.st());
    EXPECT_EQ(r.port.ControlWrites(), std::vector<std::uint8_t>{0x0F}) << code;
    EXPECT_TRUE(r.port.DataWrites().empty()) << code;
    EXPECT_EQ(r.Now(), 0) << code;
  }
  // With the port field at 0 nothing at all reaches any port, whatever the code.
  for (int code : {0, 7, 9, 50, 255}) {  // unknown to both engines
    PrimitivesRig r;
    r.rig.st().request.SetFunctionCode(static_cast<std::uint8_t>(code));
    r.rig.st().request.SetPort(0);
    RunFaxEngine(r.rig.st());
    RunSstvEngine(r.rig.st());
    EXPECT_EQ(r.rig.platform.ports.WriteCount(), 0u) << code;
    EXPECT_EQ(r.Now(), 0) << code;
  }
}

}  // namespace
}  // namespace morvik
