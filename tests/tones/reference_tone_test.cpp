/*
 * Checks that the reference tone sends its preamble, holds 1500 Hz for five seconds of the
 * platform clock and returns to the main menu. The same duration must hold across midnight, with a
 * key waiting and with no interface attached.
 */
#include "tones/reference_tone.h"

#include <gtest/gtest.h>

#include "engine/primitives.h"
#include "shell/main_menu.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;
constexpr VirtualClock::Nanos kSecond = 1'000'000'000;

// As the port takes the rig's clock, rig must be declared first.
struct ToneRig {
  explicit ToneRig(double start_time_of_day = 12 * 3600.0) : rig("", start_time_of_day), port(rig.platform.clock) {
    rig.platform.ports.Attach(kPort, &port);
    rig.st().interface_port = kPort;
  }
  test::Rig rig;
  test::ScriptedPort port;
};

TEST(ReferenceTone, PreambleThenFiveSecondsOf1500HzThenToneOff) {
  // The second case starts two seconds before midnight: the time of day wraps during the tone.
  for (const double start : {12 * 3600.0, 86398.0}) {
    ToneRig t(start);
    const Screen next = ReferenceTone(t.rig.st());
    EXPECT_EQ(next, Screen::kMainMenu);
    const auto& w = t.port.DataWrites();
    ASSERT_EQ(w.size(), 4u) << "start " << start;
    EXPECT_EQ(w[0].value, kToneOff);
    EXPECT_EQ(w[1].value, kTonePreamble);
    EXPECT_EQ(w[2].value, kToneBlack);
    EXPECT_EQ(w[3].value, kToneOff);
    // Exact to the nanosecond. The start at 86398 s reaches 86400 two seconds in, so a duration
    // taken from the raw time of day would go wrong here.
    EXPECT_EQ(w[3].at - w[2].at, 5 * kSecond) << "start " << start;
    std::vector<std::uint8_t> pulses(t.port.ControlWrites().begin(), t.port.ControlWrites().end());
    std::vector<std::uint8_t> expected;
    // The preamble is eight pulses, each followed by a return to idle: 16 control writes.
    for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {kControlPreamble, kControlIdle});
    EXPECT_EQ(pulses, expected);
  }
}

TEST(ReferenceTone, CannotBeCutShortAndLeavesTheKeyForTheMenu) {
  test::Rig rig("{+1}x");
  ReferenceTone(rig.st());
  EXPECT_GE(rig.platform.clock.Now(), 5 * kSecond);
  // The key falls due after one second, during the tone, and must still be queued afterwards.
  const auto key = rig.platform.keyboard.Poll();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->Character(), 'x');
}

TEST(ReferenceTone, WithoutInterfaceWritesNothingAndStillTakesFiveSeconds) {
  test::Rig rig;
  const auto before = rig.platform.ports.WriteCount();
  ReferenceTone(rig.st());
  EXPECT_EQ(rig.platform.ports.WriteCount(), before);
  EXPECT_GE(rig.platform.clock.Now(), 5 * kSecond);
  // The upper limit is 10 ms over five seconds.
  EXPECT_LT(rig.platform.clock.Now(), 5 * kSecond + kSecond / 100);
}

}  // namespace
}  // namespace morvik
