#include "platform/audio/audio_file_sink.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/audio.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

// A --tx file that reaches the WAV size limit ends there with a header that counts exactly what
// it holds (never a wrapped one), and says so in one line; later audio is dropped.
TEST(WavFileSink, StopsAtTheSizeLimitWithACorrectHeader) {
  test::TempDir dir;
  constexpr int kRate = 8000;
  constexpr std::uint64_t kLimitBytes = 30000;  // 15000 frames: the limit falls inside a block
  testing::internal::CaptureStderr();
  {
    auto sink = CreateWavFileSink("out.wav", kRate, kLimitBytes);
    const std::vector<float> block(1000, 0.25f);
    for (int i = 0; i < 40; ++i) sink->Write(block.data(), block.size());
    sink->WriteGap(20000);
    sink->Finish();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  int rate = 0;
  const std::vector<float> audio = test::ReadAudio("out.wav", rate);
  EXPECT_EQ(audio.size(), kLimitBytes / 2);
  EXPECT_EQ(test::ReadBytes("out.wav").size(), 44 + kLimitBytes);
  EXPECT_NE(said.find("out.wav reached the size limit of a WAV file"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Below the limit nothing changes: every sample, a 44-byte header, no word said.
TEST(WavFileSink, BelowTheLimitWritesEverySample) {
  test::TempDir dir;
  testing::internal::CaptureStderr();
  {
    auto sink = CreateWavFileSink("out.wav", 8000);
    const std::vector<float> block(1000, 0.25f);
    for (int i = 0; i < 40; ++i) sink->Write(block.data(), block.size());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(test::ReadBytes("out.wav").size(), 44u + 80000u);
}

}  // namespace
}  // namespace morvik
