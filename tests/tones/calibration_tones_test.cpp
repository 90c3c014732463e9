/*
 * Drives the calibration tone screens with scripted keys and checks both what is written to the
 * interface port and what the text screen shows. A script ending in Q lets the call return the
 * next screen; one that runs out makes the rig's idle handler throw ProgramExit, which freezes the
 * display for inspection.
 */
#include "tones/calibration_tones.h"

#include <gtest/gtest.h>

#include "engine/primitives.h"
#include "sstv/sstv_menu.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;
constexpr VirtualClock::Nanos kMilli = 1'000'000;

// The port is built on the rig's clock, so rig must be declared before it. The port has to be
// attached and its address given to the station as well.
struct ToneRig {
  explicit ToneRig(const std::string& keys) : rig(keys), port(rig.platform.clock) {
    rig.platform.ports.Attach(kPort, &port);
    rig.st().interface_port = kPort;
    rig.platform.display.SetMode(DisplayMode::kText80x25);
  }
  test::Rig rig;
  test::ScriptedPort port;
};

using test::TextRow;

TEST(CalibrationTones, OptionKeysGiveTheirToneUntilQ) {
  const struct {
    const char* keys;  // option keys, then Q after two seconds
    std::uint8_t value;
    const char* heading;
  } cases[] = {
      {"w{+2}q", kToneWhite, "Sending 2300 Hz (white) tone"},
      {"B{+2}Q", kToneBlack, "Sending 1500 Hz (black) tone"},
      {"s{+2}q", kToneSync, "Sending 1200 Hz (sync) tone"},
      // Unlisted keys change nothing; the next key is taken as the choice.
      {"x1{enter}w{+2}q", kToneWhite, "Sending 2300 Hz (white) tone"},
      // Keys other than Q leave the tone on.
      {"s{+1}a{+1}q", kToneSync, "Sending 1200 Hz (sync) tone"},
  };
  for (const auto& c : cases) {
    ToneRig t(c.keys);
    const Screen next = CalibrationToneOptions(t.rig.st());
    EXPECT_EQ(next, Screen::kSstvMenu) << c.keys;
    const auto& w = t.port.DataWrites();
    // A full run is four data writes: off, preamble, the chosen tone, off. Ignored keys must add
    // none.
    ASSERT_EQ(w.size(), 4u) << c.keys;
    EXPECT_EQ(w[0].value, kToneOff);
    EXPECT_EQ(w[1].value, kTonePreamble);
    EXPECT_EQ(w[2].value, c.value) << c.keys;
    EXPECT_EQ(w[3].value, kToneOff);
    // Write times are in nanoseconds, so this allows 2 s give or take 20 ms. The last case reaches
    // 2 s as two waits of one second around the ignored key.
    EXPECT_NEAR(static_cast<double>(w[3].at - w[2].at), 2000.0 * kMilli, 20.0 * kMilli) << c.keys;
    EXPECT_TRUE(t.rig.platform.keyboard.ScriptUsedUp());
  }
}

TEST(CalibrationTones, OptionsScreenAndToneScreenLayout) {
  // The run ends (ProgramExit) at the tone screen's key wait, with the tone screen shown.
  ToneRig t("w");
  Display& d = t.rig.platform.display;
  // The only key chooses white, so the script is empty when the tone screen waits.
  EXPECT_THROW(CalibrationToneOptions(t.rig.st()), ProgramExit);
  EXPECT_EQ(TextRow(d, 4), std::string(25, ' ') + "Sending 2300 Hz (white) tone");
  EXPECT_EQ(TextRow(d, 7), std::string(30, ' ') + "Key <Q> to quit....");

  ToneRig o("");
  EXPECT_THROW(CalibrationToneOptions(o.rig.st()), ProgramExit);
  const Display& od = o.rig.platform.display;
  EXPECT_EQ(TextRow(od, 1), std::string(26, ' ') + "<CALIBRATION TONE OPTIONS>");
  const char* lines[] = {"<S>ync", "<B>lack (MORVIK)", "<W>hite", "<Q>uit"};
  // The options stand on every second row: 4, 6, 8 and 10.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TextRow(od, 4 + 2 * i), std::string(31, ' ') + lines[i]);
  EXPECT_TRUE(o.port.DataWrites().empty());
}

TEST(CalibrationTones, QuitFromTheOptionsSendsNothing) {
  ToneRig t("q");
  EXPECT_EQ(CalibrationToneOptions(t.rig.st()), Screen::kSstvMenu);
  EXPECT_TRUE(t.port.DataWrites().empty());
}

TEST(CalibrationTones, WithoutInterfaceTheKeysWorkAndNothingIsWritten) {
  test::Rig rig("b{+1}q");
  rig.platform.display.SetMode(DisplayMode::kText80x25);
  // Counted as a difference, so writes made before the call don't matter.
  const auto before = rig.platform.ports.WriteCount();
  EXPECT_EQ(CalibrationToneOptions(rig.st()), Screen::kSstvMenu);
  EXPECT_EQ(rig.platform.ports.WriteCount(), before);
}

}  // namespace
}  // namespace morvik
