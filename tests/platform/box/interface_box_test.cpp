#include "platform/box/interface_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/primitives.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/box/tone_generator.h"
#include "platform/input/options.h"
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
  void WaitUntil(double seconds) {
    while (Now() < static_cast<Nanos>(seconds * 1e9)) p.WaitTicks(1);
  }
  // A tone value held for `seconds`, timed by the clock as the engines time it.
  void Send(std::uint8_t value, double seconds) {
    p.WriteData(value);
    const Nanos end = Now() + static_cast<Nanos>(seconds * 1e9);
    while (Now() < end) p.WaitTicks(1);
  }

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
  for (int v = 2; v <= 254; ++v) EXPECT_GT(ToneHz(static_cast<std::uint8_t>(v)), ToneHz(static_cast<std::uint8_t>(v - 1))) << v;
  EXPECT_GT(ToneHz(1), 500.0);
}

TEST(ReceivedLevel, LinearFromBlackToWhite) {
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

// The level follows the recording in time: a step from black to white in the middle of tick
// 1953 (1.000192 s) shows at the strobe of the next tick, 270 µs after it, and not at the strobe
// 240 µs before it (the demodulator's delay is taken out), at any rate and with a sound card
// whose clock the box corrects.
TEST(InterfaceBox, LevelStepAppearsAtItsInstant) {
  test::TempDir dir;
  constexpr double kStepSeconds = 1953.5 * 512e-6;
  const struct {
    int rate;
    double ppm;
  } cases[] = {{11025, 0}, {48000, 0}, {22050, 0}, {44100, 0}, {8000, 0}, {96000, 0}, {48000, 2000}, {11025, -5000}};
  for (const auto& c : cases) {
    // Recorded by a card whose true rate is nominal * (1 + ppm): the step at true time t is at
    // sample rate * (1 + ppm) * t, and tones are at their true frequencies.
    const double true_rate = c.rate * (1 + c.ppm * 1e-6);
    test::ToneSynth synth(c.rate, 0.3);
    synth.Tone(1500 * c.rate / true_rate, kStepSeconds * true_rate / c.rate);
    synth.Tone(2300 * c.rate / true_rate, 1.0 * true_rate / c.rate);
    ASSERT_TRUE(test::WriteWav((dir / "rx.wav").string(), synth.Samples(), c.rate));
    Options o = RxOptions((dir / "rx.wav").string());
    o.clock_ppm = c.ppm;
    BoxRig r(o);
    r.WaitUntil(0.9);
    std::int64_t first_white_tick = -1;
    while (r.Now() < 1'100'000'000) {
      const int level = r.p.TakeRawSample();
      // TakeRawSample strobes just after a rising edge and returns just after the falling edge
      // of the same tick.
      const std::int64_t tick = r.Now() / kTick;
      if (tick < 1952) ASSERT_NEAR(level, 65, 1) << "tick " << tick << " rate " << c.rate;
      if (tick == 1952 || tick == 1953) ASSERT_LE(level, 110) << "tick " << tick << " rate " << c.rate;
      if (level > 155 && first_white_tick < 0) first_white_tick = tick;
      if (tick > 1954) ASSERT_NEAR(level, 245, 2) << "tick " << tick << " rate " << c.rate;
    }
    EXPECT_EQ(first_white_tick, 1954) << "rate " << c.rate << " ppm " << c.ppm;
  }
}

TEST(InterfaceBox, ClockIsHighInTheFirstHalfOfEveryTick) {
  test::TempDir dir;
  BoxRig r(TxOptions((dir / "tx.wav").string()));  // no input: the clock always runs
  IoPorts& ports = r.rig.platform.ports;
  int edges = 0;
  bool last = true;
  for (int i = 0; i < 32 * 100; ++i) {
    const bool high = ports.In(kBase + 1) & kStatusClockBit;
    const Nanos phase = r.Now() % kTick;
    ASSERT_EQ(high, phase < kTick / 2) << "at " << r.Now();
    edges += high != last;
    last = high;
  }
  EXPECT_GE(edges, 199);
}

// When the recording ends the clock stops and a clock wait ends the engine function within
// the wait limit; a transmission keeps the clock running; and the level then reads black.
TEST(InterfaceBox, ClockStopsWhenTheRecordingEndsExceptWhileTransmitting) {
  test::TempDir dir;
  test::ToneSynth synth(11025, 0.3);
  synth.Tone(2300, 0.5);
  ASSERT_TRUE(test::WriteWav((dir / "rx.wav").string(), synth.Samples(), 11025));
  Options o = RxOptions((dir / "rx.wav").string());
  o.tx_file = (dir / "tx.wav").string();
  BoxRig r(o);
  r.WaitUntil(0.45);
  EXPECT_NEAR(r.p.TakeRawSample(), 245, 1);
  const Nanos before = r.Now();
  EXPECT_THROW(r.p.WaitTicks(1000), ClockLost);
  EXPECT_LT(r.Now(), static_cast<Nanos>(0.5e9) + kClockWaitLimitNanos + kTick);
  EXPECT_GT(r.Now(), before + kClockWaitLimitNanos - kTick);
  IoPorts& ports = r.rig.platform.ports;
  const std::uint8_t steady = ports.In(kBase + 1) & kStatusClockBit;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ports.In(kBase + 1) & kStatusClockBit, steady);

  TransmitPreamble(r.rig.st());
  r.Send(kToneWhite, 0.2);  // would throw ClockLost if the clock stayed stopped
  EXPECT_EQ(r.p.TakeRawSample(), 65);
  ToneOff(r.rig.st());
  EXPECT_THROW(r.p.WaitTicks(1), ClockLost);
}

// The tx file holds the transmissions, from each preamble to its tone-off, with the silence
// between two of them kept up to 1 s.
TEST(InterfaceBox, TxFileHoldsTheTransmissionsWithShortenedGaps) {
  test::TempDir dir;
  constexpr int kRate = 8000;
  {
    BoxRig r(TxOptions((dir / "tx.wav").string(), kRate));
    r.Send(kToneWhite, 0.3);  // outside a transmission: not in the file
    ToneOff(r.rig.st());
    TransmitPreamble(r.rig.st());
    r.Send(kToneSync, 0.5);
    ToneOff(r.rig.st());
    r.Send(kToneOff, 0.25);  // a short gap is kept whole
    TransmitPreamble(r.rig.st());
    r.Send(kToneBlack, 0.5);
    ToneOff(r.rig.st());
    r.Send(kToneOff, 30.0);  // a long one is cut to 1 s
    TransmitPreamble(r.rig.st());
    r.Send(kToneWhite, 0.5);
    // no tone-off: the end of the run ends the last transmission
  }
  int rate = 0;
  const auto audio = test::ReadAudio((dir / "tx.wav").string(), rate);
  const double total = 0.5 + 0.25 + 0.5 + 1.0 + 0.5;
  ASSERT_NEAR(audio.size(), total * kRate, 0.002 * kRate);
  const struct {
    double start, seconds, hz;
  } parts[] = {{0.0, 0.5, 1200}, {0.5, 0.25, 0}, {0.75, 0.5, 1500}, {1.25, 1.0, 0}, {2.25, 0.5, 2300}};
  for (const auto& part : parts) {
    if (part.hz > 0) {
      EXPECT_NEAR(test::MeasureFrequency(audio, rate, part.start + 0.02, part.seconds - 0.04), part.hz, 2.0);
    } else {
      float peak = 0;
      for (auto i = static_cast<std::size_t>((part.start + 0.01) * rate); i < (part.start + part.seconds - 0.01) * rate; ++i)
        peak = std::max(peak, std::fabs(audio[i]));
      EXPECT_EQ(peak, 0.0f) << "gap at " << part.start;
    }
  }
}

// --clock-ppm on the output: the tones and their lengths are right on a card that runs fast.
TEST(InterfaceBox, ClockPpmCorrectsTheOutput) {
  test::TempDir dir;
  constexpr double kPpm = 3000;
  {
    Options o = TxOptions((dir / "tx.wav").string(), 11025);
    o.clock_ppm = kPpm;
    BoxRig r(o);
    TransmitPreamble(r.rig.st());
    r.Send(kToneWhite, 2.0);
    ToneOff(r.rig.st());
  }
  int rate = 0;
  const auto audio = test::ReadAudio((dir / "tx.wav").string(), rate);
  const double true_rate = rate * (1 + kPpm * 1e-6);
  EXPECT_NEAR(audio.size(), 2.0 * true_rate, 10);
  EXPECT_NEAR(test::MeasureFrequency(audio, rate, 0.1, 1.8) * true_rate / rate, 2300, 0.5);
}

// A live capture device stand-in: everything asked for has been captured already, and it can be
// made to drop audio nobody read, as a sound card's ring does when the program sits at a menu.
// Its frequency steps up 40 Hz (9 levels) every second, so a level tells which second it is.
class FakeCapture final : public AudioSource {
 public:
  static constexpr int kRate = 11025;
  static double HzAt(double t) { return 1500.0 + 40.0 * std::floor(t); }
  static int LevelOfSecond(int s) { return 65 + 9 * s; }

  int SampleRate() const override { return kRate; }
  bool Live() const override { return true; }
  std::int64_t Position() const override { return pos_; }
  std::size_t Read(float* out, std::size_t max) override {
    for (std::size_t i = 0; i < max; ++i, ++pos_) out[i] = static_cast<float>(0.3 * std::sin(PhaseAt(pos_)));
    return max;
  }
  std::int64_t Skip(std::int64_t count) override {
    pos_ += count;
    return count;
  }
  void DropTo(double seconds) { pos_ = std::max(pos_, static_cast<std::int64_t>(seconds * kRate)); }

 private:
  static double PhaseAt(std::int64_t i) {
    const double t = static_cast<double>(i) / kRate;
    const double whole = std::floor(t);
    // Whole seconds of 1500, 1540, ... Hz, then the part of the current one.
    const double cycles = 1500.0 * whole + 40.0 * whole * (whole - 1) / 2 + HzAt(t) * (t - whole);
    return 2 * M_PI * (cycles - std::floor(cycles));
  }
  std::int64_t pos_ = 0;
};

TEST(InterfaceBox, LiveDeviceThatDroppedAudioKeepsThePresent) {
  test::Rig rig;
  auto capture = std::make_unique<FakeCapture>();
  FakeCapture* device = capture.get();
  InterfaceBox box(rig.platform.clock, std::move(capture), nullptr, 0.0);
  rig.platform.ports.Attach(kBase, &box);
  InterfaceRegisters io;
  SetRegisters(io, kBase);
  Primitives p(rig.st(), io);
  auto level_at = [&](double seconds) {
    rig.platform.clock.AdvanceTo(static_cast<Nanos>(seconds * 1e9));
    int level = 0;
    for (int i = 0; i < 20; ++i) level = p.TakeRawSample();
    return level;
  };
  EXPECT_NEAR(level_at(1.5), FakeCapture::LevelOfSecond(1), 1);
  // Audio up to 4 s was dropped while the clock stood at a menu; the audio for 5.5 s is still
  // there and is what the box reads then.
  device->DropTo(4.0);
  EXPECT_NEAR(level_at(5.5), FakeCapture::LevelOfSecond(5), 1);
  // Now even the audio for 6.5 s went: the present moves on to the oldest audio held (9 s) and
  // stays in step from there. The engines' reading, held back by the sync conditioner's 1 s,
  // reads no tone (black) until that audio has come through it.
  device->DropTo(9.0);
  EXPECT_EQ(level_at(6.5), LevelOfHz(kNoToneHz));
  EXPECT_NEAR(level_at(7.6), FakeCapture::LevelOfSecond(9), 1);
  EXPECT_NEAR(level_at(8.3), FakeCapture::LevelOfSecond(9), 1);
  EXPECT_NEAR(level_at(8.6), FakeCapture::LevelOfSecond(10), 1);
}

// A stream that does not say how long it is (a pipe): the box finds its end as the clock runs,
// and the clock stops there.
TEST(InterfaceBox, StreamOfUnknownLengthStopsTheClockAtItsEnd) {
  class Stream final : public AudioSource {
   public:
    int SampleRate() const override { return 8000; }
    std::int64_t Position() const override { return pos_; }
    std::size_t Read(float* out, std::size_t max) override {
      const std::size_t n = std::min<std::size_t>(max, static_cast<std::size_t>(kLength - pos_));
      for (std::size_t i = 0; i < n; ++i, ++pos_) out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 2300.0 * pos_ / 8000));
      return n;
    }
    std::int64_t Skip(std::int64_t count) override {
      const std::int64_t n = std::min(count, kLength - pos_);
      pos_ += n;
      return n;
    }
   private:
    const std::int64_t kLength = 12000;  // 1.5 s
    std::int64_t pos_ = 0;
  };
  test::Rig rig;
  InterfaceBox box(rig.platform.clock, std::make_unique<Stream>(), nullptr, 0.0);
  rig.platform.ports.Attach(kBase, &box);
  InterfaceRegisters io;
  SetRegisters(io, kBase);
  Primitives p(rig.st(), io);
  p.WaitTicks(1953);  // 1 s
  EXPECT_NEAR(p.TakeRawSample(), 245, 1);
  EXPECT_THROW(p.WaitTicks(2000), ClockLost);
  EXPECT_NEAR(static_cast<double>(rig.platform.clock.Now()), 1.5e9 + kClockWaitLimitNanos, 1e6);
}

// A file, path or device that cannot be used: one line naming it, status 2, and no screen.
TEST(InterfaceBox, BadInputEndsTheRunBeforeAnyScreen) {
  test::TempDir dir;
  {
    std::ofstream text(dir / "notes.txt");
    text << "not audio at all\n";
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound server needed to fail on a device name
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"--rx", "missing.wav"}, "missing.wav"},
      {{"--rx", "notes.txt"}, "notes.txt"},
      {{"--tx", "no/such/dir/out.wav"}, "no/such/dir/out.wav"},
      {{"--rx-device=nosuchdevice"}, "'nosuchdevice'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--keys", "q", "--snapshot-dir", "D"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = test::RunMorvik(args);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "D/0001.png")) << c.named;
  }
}

// The engine call that waits on a recording that has ended returns, and the run goes on to
// its end: here an SSTV reception that never sees a sync on 2 s of black.
TEST(InterfaceBox, HeadlessRunEndsWhenTheRecordingDoes) {
  test::TempDir dir;
  test::ToneSynth synth(11025, 0.3);
  synth.Tone(1500, 2.0);
  ASSERT_TRUE(test::WriteWav((dir / "rx.wav").string(), synth.Samples(), 11025));
  const auto run = test::RunMorvik({"--headless", "--rx", "rx.wav", "--keys", "s1", "--snapshot-dir", "D"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "D/0003.png")) << "the menu after the reception waited";
}

}  // namespace
}  // namespace morvik
