// The station's own SSTV sends, from the test tree's generator of the station's modes: its B/W 36
// lines carry 5 ms syncs where the mode's are 12 ms, its headers have no leader, and its Amiga AVT
// picture follows Scottie DX's code. Each must come out in its mode, whole and in place.
#include <gtest/gtest.h>

#include <vector>

#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_signal.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;

double MeanValue(const DecodedPicture& p, int row, int x0, int x1, int channel = 0) {
  double sum = 0;
  for (int x = x0; x < x1; ++x)
    sum += p.pixels[(static_cast<std::size_t>(row) * p.start.width + x) * p.start.channels + channel];
  return sum / (x1 - x0);
}

TEST(SstvStationSends, RobotBw36WithItsShortSyncs) {
  enum { kLeader, kNoLeader, kNoHeader };
  for (int header : {kLeader, kNoLeader, kNoHeader}) {
    SCOPED_TRACE(header == kLeader ? "with a leader" : header == kNoLeader ? "no leader" : "no header");
    SstvSignalOptions o;
    o.vis_leader = header == kLeader;
    o.vis = header != kNoHeader;
    const SstvSignal s = MakeSstvSignal(SstvMode::kRobotBw36, TestCard("W1XYZ"), kRate, o);
    const auto pics = DecodeSstv(s.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    const DecodedPicture& p = pics[0];
    EXPECT_EQ(p.start.mode, "robotbw36");
    EXPECT_EQ(p.start.vis, header == kNoHeader ? -1 : 14);
    // Found from its syncs alone, its first line (straight after the lead-in's silence) is not
    // counted: the rows come one lower.
    EXPECT_EQ(p.end.lines, header == kNoHeader ? 239 : 240);
    EXPECT_NEAR(p.end.clock_ppm, 0, 300);
    // The card's eight-step wedge (above the circle): each step brighter than the one to
    // its left, where the mode's scan (12 ms after the sync's start) puts it. The sender's 145 ms
    // scan starts 5 ms after it.
    const int row = 66;
    double before = -1;
    for (int k = 1; k < 8; ++k) {
      const int x = static_cast<int>(((40.0 * k + 20) * 145 / 320 + 5 - 12) * 320 / 138);
      const double v = MeanValue(p, row, x - 4, x + 4);
      EXPECT_GT(v, before + 15) << "step " << k;
      before = v;
    }
  }
}

TEST(SstvStationSends, AmigaAvtAfterScottieDxCode) {
  const RgbPicture card = SmoothCard();
  const SstvSignal s = MakeSstvSignal(SstvMode::kAmigaAvt94, card, kRate);
  const auto pics = DecodeSstv(s.samples, kRate);
  ASSERT_EQ(pics.size(), 1u);
  const DecodedPicture& p = pics[0];
  EXPECT_EQ(p.start.mode, "avt94");
  EXPECT_EQ(p.start.vis, 76);
  EXPECT_EQ(p.end.lines, 200);
  // Red, green and blue in their places: the card's middle row against the picture's.
  double error = 0;
  int n = 0;
  for (int c = 0; c < 3; ++c)
    for (int x = 20; x < 300; x += 10, ++n) {
      const int y = (2 * 100 + 1) * card.height / (2 * 200);
      error += std::abs(MeanValue(p, 100, x - 2, x + 3, c) - 255.0 * card.At(x, y)[static_cast<std::size_t>(c)]);
    }
  EXPECT_LT(error / n, 8.0);
  // A Scottie DX picture, whose white first line also follows its code, stays Scottie DX, with
  // or without the sync before its first line.
  for (bool start_sync : {true, false}) {
    ColourSignalOptions o;
    o.sample_rate = kRate, o.lines = 16, o.scottie_start_sync = start_sync;
    RgbImage white(320, 256);
    std::fill(white.rgb.begin(), white.rgb.end(), 255);
    const auto dx = DecodeSstv(MakeColourSignal(ColourMode::kScottieDx, white, o).samples, kRate);
    ASSERT_EQ(dx.size(), 1u);
    EXPECT_EQ(dx[0].start.mode, "scottiedx");
  }
}

}  // namespace
}  // namespace morvik::test
