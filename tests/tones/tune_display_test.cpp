#include "tones/tune_display.h"

#include <gtest/gtest.h>

#include "engine/primitives.h"
#include "shell/main_menu.h"
#include "sstv/sstv_menu.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;

// Answers the two status reads with fixed bytes: one with the control register at 0Fh, the other
// at 0Bh; logs every control write.
class TwoReadPort final : public PortDevice {
 public:
  TwoReadPort(std::uint8_t first, std::uint8_t second) : first_(first), second_(second) {}
  std::uint8_t ReadStatus() override { return control_ == kControlUpperHalf ? second_ : first_; }
  void WriteData(std::uint8_t) override { ++data_writes; }
  void WriteControl(std::uint8_t v) override {
    control_ = v;
    control.push_back(v);
  }
  std::vector<std::uint8_t> control;
  int data_writes = 0;

 private:
  std::uint8_t first_, second_, control_ = kControlIdle;
};

// Rows between the rails (columns 291..309) that hold any ink.
std::vector<int> MarkerRows(const Display& d) {
  std::vector<int> rows;
  for (int y = 0; y < 480; ++y)
    for (int x = kTuneLeftRail + 1; x < kTuneRightRail; ++x)
      if (d.GetPixel(x, y)) {
        rows.push_back(y);
        break;
      }
  return rows;
}

bool FullMarkerAt(const Display& d, int row) {
  for (int x = kTuneLeftRail + 1; x < kTuneRightRail; ++x)
    if (d.GetPixel(x, row) != kTuneInk) return false;
  return true;
}

TEST(TuneDisplay, LevelFromTheTwoReads) {
  const struct {
    std::uint8_t first, second, level;
  } cases[] = {{0x8F, 0x27, 40}, {0xA7, 0x5F, 0x5A}, {0xFF, 0xFF, 255}, {0x0F, 0x07, 0}, {0x07, 0xF0, 0xF0}};
  for (const auto& c : cases) {
    test::Rig rig("x");
    rig.platform.display.SetMode(DisplayMode::kFax640x480);
    TwoReadPort port(c.first, c.second);
    rig.platform.ports.Attach(kPort, &port);
    rig.st().interface_port = kPort;
    EXPECT_EQ(TuneLevel(c.first, c.second), c.level);
    EXPECT_EQ(TuneFromMainMenu(rig.st()), Screen::kMainMenu);
    EXPECT_EQ(rig.st().previous_tune_row, c.level);
    // The loop read once before the scripted key ended it: strobe, upper half, back to idle.
    EXPECT_EQ(port.control, (std::vector<std::uint8_t>{kControlStrobe, kControlIdle, kControlUpperHalf, kControlIdle}));
    EXPECT_EQ(port.data_writes, 0);
  }
}

TEST(TuneDisplay, MarkerRowScaleAndPointers) {
  // The run ends at the display's key wait (script used up), with the marker drawn.
  for (const int level : {40, 0, 64, 255}) {
    test::Rig rig;
    Display& d = rig.platform.display;
    d.SetMode(DisplayMode::kFax640x480);
    test::ScriptedPort port(rig.platform.clock);
    port.SetLevels([level](std::int64_t) { return static_cast<std::uint8_t>(level); });
    rig.platform.ports.Attach(kPort, &port);
    rig.st().interface_port = kPort;
    EXPECT_THROW(TuneFromMainMenu(rig.st()), ProgramExit);
    EXPECT_EQ(MarkerRows(d), std::vector<int>{level}) << level;
    EXPECT_TRUE(FullMarkerAt(d, level)) << level;
    for (int y = 0; y <= 255; ++y) {
      ASSERT_EQ(d.GetPixel(kTuneLeftRail, y), kTuneInk) << y;
      ASSERT_EQ(d.GetPixel(kTuneRightRail, y), kTuneInk) << y;
    }
    EXPECT_EQ(d.GetPixel(kTuneLeftRail, 256), 0);
    // Pointer backs and the corners of the triangles.
    for (const int x : {280, 320}) {
      EXPECT_EQ(d.GetPixel(x, 54), kTuneInk);
      EXPECT_EQ(d.GetPixel(x, 74), kTuneInk);
      EXPECT_EQ(d.GetPixel(x, 64), kTuneInk);
    }
    EXPECT_EQ(d.GetPixel(285, 59), kTuneInk);  // on the line (280, 54) - (290, 64)
    EXPECT_EQ(d.GetPixel(315, 69), kTuneInk);  // on the line (320, 74) - (310, 64)
    EXPECT_EQ(d.GetPixel(285, 64), 0);         // inside the left triangle
    EXPECT_EQ(d.GetPixel(279, 64), 0);
    EXPECT_EQ(d.GetPixel(321, 64), 0);
  }
}

TEST(TuneDisplay, MarkerFollowsTheLevelAndTheKeyIsConsumed) {
  test::Rig rig("{+0.2}x");
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  test::ScriptedPort port(rig.platform.clock);
  // The level climbs one step every 4 ms of virtual time.
  port.SetLevels([](std::int64_t tick) { return static_cast<std::uint8_t>(tick / 8 % 256); });
  rig.platform.ports.Attach(kPort, &port);
  rig.st().interface_port = kPort;
  rig.st().previous_tune_row = 300;  // the row left from an earlier use, already cleared
  d.Line(kTuneLeftRail + 1, 300, kTuneRightRail - 1, 300, kTuneInk);

  EXPECT_EQ(TuneFromMainMenu(rig.st()), Screen::kMainMenu);
  EXPECT_GE(rig.platform.clock.Now(), 200'000'000);
  EXPECT_GT(port.StrobeCount(), 10);  // read again and again while the operator looks
  EXPECT_FALSE(rig.platform.keyboard.Poll().has_value());
  EXPECT_TRUE(rig.platform.keyboard.ScriptUsedUp());
  // The last level read is where the marker ended; leaving the display clears the screen.
  const int last = rig.st().previous_tune_row;
  EXPECT_GT(last, 40);
  EXPECT_TRUE(MarkerRows(d).empty());
}

TEST(TuneDisplay, OnlyTheNewestMarkerStaysOnTheScale) {
  test::Rig rig("{+0.1}");  // delay, then nothing: the run ends at the key wait after 0.1 s
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  test::ScriptedPort port(rig.platform.clock);
  port.SetLevels([](std::int64_t tick) { return static_cast<std::uint8_t>(tick * 7 % 256); });
  rig.platform.ports.Attach(kPort, &port);
  rig.st().interface_port = kPort;
  EXPECT_THROW(TuneFromMainMenu(rig.st()), ProgramExit);
  EXPECT_GT(port.StrobeCount(), 5);
  EXPECT_EQ(MarkerRows(d), std::vector<int>{rig.st().previous_tune_row});
}

TEST(TuneDisplay, WithoutInterfaceNothingIsTouchedAndTheMarkerStaysAtTheTop) {
  test::Rig rig;
  rig.platform.display.SetMode(DisplayMode::kFax640x480);
  rig.st().previous_tune_row = 100;
  const auto before = rig.platform.ports.WriteCount();
  const auto t0 = rig.platform.clock.Now();
  EXPECT_THROW(TuneFromMainMenu(rig.st()), ProgramExit);  // headless: ends at the key wait
  EXPECT_EQ(rig.platform.ports.WriteCount(), before);
  EXPECT_EQ(rig.platform.clock.Now(), t0);
  EXPECT_EQ(MarkerRows(rig.platform.display), std::vector<int>{0});
  EXPECT_EQ(rig.st().previous_tune_row, 0);
}

TEST(TuneDisplay, FromTheSstvMenuOnTheFaxScreen) {
  test::Rig rig("q");
  rig.platform.display.SetMode(DisplayMode::kText80x25);
  EXPECT_EQ(TuneFromSstvMenu(rig.st()), Screen::kSstvMenu);
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kFax640x480);
  EXPECT_TRUE(MarkerRows(rig.platform.display).empty());
}

}  // namespace
}  // namespace morvik
