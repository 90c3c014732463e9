// The bundled sample recording, samples/sample.wav: a 36-second Robot B/W test card at
// 11,025 Hz made by the SSTV signal generator. The disabled test remakes it:
//   build/morvik_tests --gtest_also_run_disabled_tests --gtest_filter='SampleRecording.DISABLED_Write'
#include <gtest/gtest.h>

#include <cmath>

#include "support/audio.h"
#include "support/sstv_signal.h"

namespace morvik::test {
namespace {

constexpr int kSampleRate = 11025;
constexpr const char* kSamplePath = MORVIK_SOURCE_DIR "/samples/sample.wav";

SstvSignal SampleSignal() { return MakeSstvSignal(SstvMode::kRobotBw36, TestCard("MORVIK TEST"), kSampleRate); }

TEST(SampleRecording, BundledSampleIsTheGeneratorsTestCard) {
  int rate = 0;
  const std::vector<float> bundled = ReadAudio(kSamplePath, rate);
  ASSERT_EQ(rate, kSampleRate) << kSamplePath;
  const SstvSignal made = SampleSignal();
  ASSERT_EQ(bundled.size(), made.samples.size());
  float worst = 0;
  for (std::size_t i = 0; i < bundled.size(); ++i) worst = std::max(worst, std::abs(bundled[i] - made.samples[i]));
  EXPECT_LE(worst, 2.0f / 32768);  // 16-bit rounding of the same tones
}

TEST(SampleRecording, DISABLED_Write) { ASSERT_TRUE(WriteWav(kSamplePath, SampleSignal().samples, kSampleRate)); }

}  // namespace
}  // namespace morvik::test
