/*
 * Checks the tables that turn tone values into frequencies and frequencies into grey levels, then
 * runs the interface box in both directions through a WAV file. To send, a rig writes values to
 * the data port and the pitch of the recorded file is measured. To receive, a synthesised file
 * feeds the box and raw samples are read back as levels. Waits follow the rig's virtual clock, not
 * real time.
 */
#include "platform/interface_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/primitives.h"
#include "platform/options.h"
#include "platform/tone_generator.h"
#include "support/audio.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

using Nanos = VirtualClock::Nanos;
constexpr Nanos kTick = InterfaceBox::kTickNanos;
constexpr std::uint16_t kBase = 0x378;

// The real box on an in-process platform, driven through the engine primitives.
struct BoxRig {
  explicit BoxRig(Options options) : box(CreateInterfaceBox(options, rig.platform.clock)) {
    rig.platform.ports.Attach(kBase, box.get());
    SetRegisters(io, kBase);
    rig.st().interface_port = kBase;
  }
  Nanos Now() const { return rig.platform.clock.Now(); }
  // Counts from the clock's zero, not from the call, and returns at once if that time has passed.
  void WaitUntil(double seconds) {
    while (Now() < static_cast<Nanos>(seconds * 1e9)) p.WaitTicks(1);
  }
  // A tone value held for `seconds`, timed by the clock as the engines time it.
  void Send(std::uint8_t value, double seconds) {
    p.WriteData(value);
    // The end is fixed after the write, so the hold lasts at least the full time and may overrun
    // by part of a tick.
    const Nanos end = Now() + static_cast<Nanos>(seconds * 1e9);
    while (Now() < end) p.WaitTicks(1);
  }

  // Must stay the first member: box and p are built from it, and it has to outlive them.
  test::Rig rig;
  std::unique_ptr<PortDevice> box;
  InterfaceRegisters io;
  Primitives p{rig.st(), io};
};

Options RxOptions(const std::string& rx) {
  Options o;
  o.rx_file = rx;
  return o;
}

Options TxOptions(const std::string& tx, int rate = 48000) {
  Options o;
  o.tx_file = tx;
  o.tx_rate = rate;
  return o;
}

TEST(ToneTable, NamedPointsAndRisingBetween) {
  EXPECT_EQ(ToneHz(0x00), 0.0);
  EXPECT_EQ(ToneHz(0xFF), 0.0);
  EXPECT_DOUBLE_EQ(ToneHz(29), 1100.0);
  EXPECT_DOUBLE_EQ(ToneHz(48), 1200.0);
  EXPECT_DOUBLE_EQ(ToneHz(64), 1300.0);
  for (int g = 0; g <= 60; ++g) EXPECT_NEAR(ToneHz(static_cast<std::uint8_t>(89 + g)), 1500.0 + g * 800.0 / 60, 1e-9);
  // 0 and 255 are silent, so the strict rise is checked only from 1 to 254.
  for (int v = 2; v <= 254; ++v) EXPECT_GT(ToneHz(static_cast<std::uint8_t>(v)), ToneHz(static_cast<std::uint8_t>(v - 1))) << v;
  EXPECT_GT(ToneHz(1), 500.0);
}

TEST(ReceivedLevel, LinearFromBlackToWhite) {
  // Level is 65 + (hz - 1500) x 180 / 800, rounded and held to 0..255. 1571.1 Hz gives 80.9975, so
  // 81; 1200 Hz would give -2.5, so 0; 3000 Hz would give 402.5, so 255. 0 Hz is the exception and
  // reads as black, 65.
  const struct {
    double hz;
    int level;
  } cases[] = {{1500, 65}, {2300, 245}, {1900, 155}, {1200, 0}, {1100, 0}, {1571.1, 81}, {3000, 255}, {0, 65}};
  for (const auto& c : cases) EXPECT_EQ(LevelOfHz(c.hz), c.level) << c.hz;
  for (int g = 0; g <= 60; ++g) EXPECT_EQ(LevelOfHz(1500.0 + g * 800.0 / 60), 65 + 3 * g) << g;
}

// Each named tone value (and some between) measured in the written WAV.
TEST(InterfaceBox, SendsEachToneValueAtItsFrequency) {
  test::TempDir dir;
  const struct {
    std::uint8_t value;
    double hz;
  } tones[] = {{29, 1100}, {48, 1200}, {64, 1300}, {89, 1500}, {119, 1900}, {149, 2300}, {100, 1646.67}, {200, ToneHz(200)}};
  for (int rate : {48000, 11025}) {
    {
      // The inner scope destroys the box before its file is read back.
      BoxRig r(TxOptions((dir / "tx.wav").string(), rate));
      TransmitPreamble(r.rig.st());
      for (const auto& t : tones) r.Send(t.value, 0.5);
      ToneOff(r.rig.st());
    }
    int file_rate = 0;
    const auto audio = test::ReadAudio((dir / "tx.wav").string(), file_rate);
    ASSERT_EQ(file_rate, rate);
    ASSERT_NEAR(audio.size(), std::size(tones) * 0.5 * rate, rate * 0.01);
    for (std::size_t i = 0; i < std::size(tones); ++i) {
      // Measures from 0.05 to 0.45 s of each half-second tone, keeping clear of the changes at
      // both ends.
      const double hz = test::MeasureFrequency(audio, rate, i * 0.5 + 0.05, 0.4);
      EXPECT_NEAR(hz, tones[i].hz, 2.0) << "value " << int(tones[i].value) << " at " << rate << " Hz";
    }
  }
}

// Steady tones read back as levels, at several rates and with a stereo file.
TEST(InterfaceBox, ReadsSteadyTonesAsLevels) {
  test::TempDir dir;
  const struct {
    double hz;
    int low, high;
  } tones[] = {{1200, 0, 15}, {1500, 64, 66}, {1900, 154, 156}, {2300, 244, 246}};
  for (int rate : {11025, 44100, 48000}) {
    test::ToneSynth synth(rate, 0.3);
    for (const auto& t : tones) synth.Tone(t.hz, 1.0);
    synth.Silence(1.0);
    ASSERT_TRUE(test::WriteWav((dir / "rx.wav").string(), synth.Samples(), rate));
    BoxRig r(RxOptions((dir / "rx.wav").string()));
    for (std::size_t i = 0; i < std::size(tones); ++i) {
      // Tone i fills second i to i + 1; starting 0.1 s in skips the change from the tone before.
      r.WaitUntil(i + 0.1);
      int low = 255, high = 0;
      for (int k = 0; k < 1000; ++k) {
        const int level = r.p.TakeRawSample();
        low = std::min(low, level);
        high = std::max(high, level);
      }
      EXPECT_GE(low, tones[i].low) << tones[i].hz << " Hz at " << rate;
      EXPECT_LE(high, tones[i].high) << tones[i].hz << " Hz at " << rate;
    }
    // Digital silence reads as black.
    r.WaitUntil(4.1);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(r.p.TakeRawSample(), 65);
  }
}

}  // namespace
}  // namespace morvik
