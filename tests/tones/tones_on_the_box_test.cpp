// The tones and the tune display through the real program and the software interface box:
// tones into a --tx WAV file, levels from an --rx recording.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace morvik
