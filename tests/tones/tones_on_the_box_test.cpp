// The tones and the tune display through the real program and the software interface box:
// tones into a --tx WAV file, levels from an --rx recording; and the tune display on a live
// input, through the real box.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/primitives.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/box/interface_box.h"
#include "shell/station.h"
#include "support/audio.h"
#include "support/test_rig.h"
#include "tones/tune_display.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;

struct Sent {
  std::vector<float> samples;
  int rate = 0;
};

Sent RunAndRead(const std::string& keys) {
  const test::RunResult r = test::RunMorvik({"--headless", "--tx", "out.wav", "--tx-rate", std::to_string(kRate),
                                             "--keys", keys});
  EXPECT_EQ(r.status, 0) << r.output;
  Sent s;
  s.samples = test::ReadAudio("out.wav", s.rate);
  return s;
}

void ExpectSteadyTone(const Sent& s, double hz, double seconds, const std::string& what) {
  ASSERT_EQ(s.rate, kRate) << what;
  // The file holds the transmission only: from the preamble to the tone-off.
  EXPECT_NEAR(static_cast<double>(s.samples.size()) / kRate, seconds, 0.002) << what;
  const double length = static_cast<double>(s.samples.size()) / kRate;
  for (const double at : {0.05, length / 2, length - 0.25})
    EXPECT_NEAR(test::MeasureFrequency(s.samples, s.rate, at, 0.2), hz, 1.0) << what << " at " << at << " s";
}

TEST(TonesOnTheBox, ReferenceToneIsFiveSecondsOf1500Hz) {
  test::TempDir dir;
  const Sent s = RunAndRead("cq");  // main menu C, then Q quits
  ASSERT_FALSE(s.samples.empty());
  EXPECT_EQ(s.samples.size(), 5u * kRate);
  ExpectSteadyTone(s, 1500, 5.0, "reference");
}

TEST(TonesOnTheBox, CalibrationTonesLastUntilQ) {
  const struct {
    const char* keys;  // SSTV menu, C, the tone, Q after the delay, Q to the main menu, Q
    double hz, seconds;
  } cases[] = {{"scs{+2}qqq", 1200, 2.0}, {"scb{+3}qqq", 1500, 3.0}, {"scw{+1.5}qqq", 2300, 1.5}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const Sent s = RunAndRead(c.keys);
    ASSERT_FALSE(s.samples.empty()) << c.keys;
    ExpectSteadyTone(s, c.hz, c.seconds, c.keys);
  }
}

// The marker row in a snapshot of the tune display: the row whose pixels between the rails are lit.
int MarkerRowInSnapshot(const std::string& png) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  if (!test::ReadPng(png, w, h, rgb) || w != 640 || h != 480) return -1;
  int found = -1;
  for (int y = 0; y < 256; ++y) {
    bool lit = true;
    for (int x = kTuneLeftRail + 1; x < kTuneRightRail; ++x) lit = lit && rgb[(y * w + x) * 3] > 128;
    if (lit) {
      if (found >= 0) return -2;  // more than one marker
      found = y;
    }
  }
  return found;
}

TEST(TonesOnTheBox, TuneMarkerFollowsTheRecording) {
  test::TempDir dir;
  // 1500 Hz for a second, then 2300 Hz, then 1200 Hz from 2 s on.
  test::ToneSynth synth(kRate);
  synth.Tone(1500, 1.0);
  synth.Tone(2300, 1.0);
  synth.Tone(1200, 2.0);
  ASSERT_TRUE(test::WriteWav("in.wav", synth.Samples(), kRate));
  const struct {
    const char* keys;  // main menu T; the run ends at the display's key wait after the delay
    int low, high;     // expected marker row range
  } cases[] = {{"t", 62, 68}, {"t{+1.5}", 240, 250}, {"t{+2.5}", 0, 15}};
  for (const auto& c : cases) {
    const test::RunResult r =
        test::RunMorvik({"--headless", "--rx", "in.wav", "--keys", c.keys, "--snapshot", "shot.png"});
    EXPECT_EQ(r.status, 0) << r.output;
    const int row = MarkerRowInSnapshot("shot.png");
    EXPECT_GE(row, c.low) << c.keys;
    EXPECT_LE(row, c.high) << c.keys;
  }
}

// A capture device stand-in: 1500 Hz, then 2300 Hz from 1 s on. Each read returns at most 16
// samples, as a sound card hands over what it has captured so far, so how far past the present
// the box had to read (how late a live reading shows) is known to 16 samples.
class SteppingCapture final : public AudioSource {
 public:
  static constexpr double kStepSeconds = 1.0;
  explicit SteppingCapture(int rate) : rate_(rate) {}
  int SampleRate() const override { return rate_; }
  bool Live() const override { return true; }
  std::int64_t Position() const override { return pos_; }
  std::size_t Read(float* out, std::size_t max) override {
    const std::size_t n = std::min<std::size_t>(max, 16);
    for (std::size_t i = 0; i < n; ++i, ++pos_) {
      const double t = static_cast<double>(pos_) / rate_;
      const double cycles = t < kStepSeconds ? 1500 * t : 1500 * kStepSeconds + 2300 * (t - kStepSeconds);
      out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (cycles - std::floor(cycles))));
    }
    return n;
  }
  std::int64_t Skip(std::int64_t count) override {
    pos_ += count;
    return count;
  }
  double SecondsTaken() const { return static_cast<double>(pos_) / rate_; }

 private:
  int rate_;
  std::int64_t pos_ = 0;
};

// The operator tunes by the display, so it follows the radio at once: a step in the tone shows
// once the box has taken 15 ms of audio past it (16 ms at 8000 Hz, where the reads are 2 ms),
// as before the engines' reading was held back 0.7 s to place a new lock's syncs. The engines
// keep that reading: a sample they take after the display still waits for 0.7 s of audio ahead.
TEST(TonesOnTheBox, TuneDisplayFollowsLiveAudioAtOnceWhileEnginesKeepTheirLookahead) {
  constexpr std::uint16_t kBase = 0x378;
  for (const int rate : {8000, 11025, 48000}) {
    test::Rig rig;
    auto capture = std::make_unique<SteppingCapture>(rate);
    const SteppingCapture& device = *capture;
    InterfaceBox box(rig.platform.clock, std::move(capture), nullptr, 0.0);
    rig.platform.ports.Attach(kBase, &box);
    rig.st().interface_port = kBase;
    double shown_after = -1;  // audio taken past the step when the display first shows white
    while (rig.platform.clock.Seconds() < SteppingCapture::kStepSeconds + 0.1) {
      const double at = rig.platform.clock.Seconds();
      const int level = ReadTuneLevel(rig.st());
      if (at > 0.05 && at < SteppingCapture::kStepSeconds - 0.01) ASSERT_NEAR(level, 65, 1) << at << " s at " << rate;
      if (level > 155) {
        shown_after = device.SecondsTaken() - SteppingCapture::kStepSeconds;
        break;
      }
    }
    EXPECT_GT(shown_after, 0.0) << rate;
    EXPECT_LE(shown_after, 0.0165) << rate;

    InterfaceRegisters io;
    SetRegisters(io, kBase);
    Primitives p(rig.st(), io);
    p.WaitTicks(20);
    EXPECT_NEAR(p.TakeRawSample(), 245, 2) << rate;
    EXPECT_GE(device.SecondsTaken() - rig.platform.clock.Seconds(), 0.7) << rate;
  }
}

}  // namespace
}  // namespace morvik
