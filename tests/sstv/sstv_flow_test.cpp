// The operator's SSTV flows through the program itself: a generated recording on --rx, a key
// script, and the files and the screen it leaves.
#include <gtest/gtest.h>

#include <cstdio>

#include "sstv/sstv_store.h"
#include "support/audio.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

const std::vector<std::uint8_t> kStvHeader = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};

std::vector<std::uint8_t> Picture(const std::vector<std::uint8_t>& stv) {
  return {stv.begin() + 7, stv.begin() + 7 + 64000};
}

// Receive a Robot 36 B/W recording with key 2, save it as name.stv, then recall temp.stv.
TEST(SstvFlow, ReceiveSaveAndRecall) {
  test::TempDir dir;
  const auto s = test::MakeSstvSignal(test::SstvMode::kRobotBw36, test::SmoothCard(), 11025);
  ASSERT_TRUE(test::WriteWav((dir / "r36.wav").string(), s.samples, 11025));
  const auto run = test::RunMorvik(
      {"--headless", "--rx", "r36.wav", "--keys", "S2Sname{enter}R", "--snapshot", "shot.png", "W1XYZ"});
  ASSERT_EQ(run.status, 0) << run.output;

  const auto saved = test::ReadBytes(dir / "name.stv");
  ASSERT_EQ(saved.size(), kSstvFileBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 7), kStvHeader);
  EXPECT_EQ(test::ReadBytes(dir / kTempStvFile), saved);

  const auto picture = Picture(saved);
  const auto m = test::MatchReceivedPicture(test::SstvReceiveModelFor(12), s, picture.data());
  EXPECT_LT(m.mean_error, 0.5);
  EXPECT_GT(m.coverage, 0.9);

  // The recalled picture is on the screen: the snapshot shows name.stv's bytes as greys n/63.
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadPng(dir / "shot.png", w, h, rgb));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  for (int i = 0; i < 64000; ++i) {
    const int grey = (picture[static_cast<std::size_t>(i)] * 255 + 31) / 63;
    ASSERT_EQ(rgb[static_cast<std::size_t>(3 * i)], grey) << "pixel " << i;
  }
}

// Key S after the VIS header: a recording that keeps only its first three syncs still gives
// the picture, saved under the name "Q" (the save has no cancel).
TEST(SstvFlow, FreeRunningReceptionWithoutLaterSyncs) {
  test::TempDir dir;
  test::SstvSignalOptions o;
  o.syncs_kept = 3;
  o.vis = false;
  o.lead_in_seconds = 2.0;  // the program is at the SSTV menu well before the first sync
  const auto s = test::MakeSstvSignal(test::SstvMode::kRobotBw36, test::SmoothCard(), 11025, o);
  ASSERT_TRUE(test::WriteWav((dir / "free.wav").string(), s.samples, 11025));
  const auto run = test::RunMorvik({"--headless", "--rx", "free.wav", "--keys", "SSSQ{enter}"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto saved = test::ReadBytes(dir / "Q.stv");
  ASSERT_EQ(saved.size(), kSstvFileBytes);
  const auto picture = Picture(saved);
  const auto m = test::MatchReceivedPicture(test::SstvReceiveModelFor(18), s, picture.data());
  EXPECT_EQ(m.first_sync, 1);
  EXPECT_LT(m.mean_error, 0.5);
}

// The bundled sample and the README's demo keys: received with key 2 into demo.stv.
TEST(SstvFlow, BundledSampleGivesTheTestCard) {
  test::TempDir dir;
  const auto run = test::RunMorvik({"--headless", "--rx", MORVIK_SOURCE_DIR "/samples/sample.wav", "--keys",
                                    "S2Sdemo{enter}R", "--snapshot", "demo.png", "W1XYZ"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto saved = test::ReadBytes(dir / "demo.stv");
  ASSERT_EQ(saved.size(), kSstvFileBytes);
  const auto s = test::MakeSstvSignal(test::SstvMode::kRobotBw36, test::TestCard("MORVIK TEST"), 11025);
  const auto picture = Picture(saved);
  const auto m = test::MatchReceivedPicture(test::SstvReceiveModelFor(12), s, picture.data());
  std::printf("bundled sample: mean grey error %.2f over %.0f%% of columns 37..319\n", m.mean_error, 100 * m.coverage);
  EXPECT_LT(m.mean_error, 2.0);  // the card's sharp edges cost more than a smooth picture
  EXPECT_GT(m.coverage, 0.9);
}

}  // namespace
}  // namespace morvik
