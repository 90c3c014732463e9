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
    // Found from its syncs alone too, its first line (straight after the lead-in's silence)
    // counts.
    EXPECT_EQ(p.end.lines, 240);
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

// The column where a row's grey crosses half-way between its levels left and right of `x`
// (within 12 columns of it), or -1.
int EdgeNear(const DecodedPicture& p, int row, int x) {
  const double left = MeanValue(p, row, x - 20, x - 14), right = MeanValue(p, row, x + 14, x + 20);
  for (int at = x - 12; at <= x + 12; ++at)
    if ((MeanValue(p, row, at, at + 1) - (left + right) / 2) * (right - left) > 0) return at;
  return -1;
}

// The station's B/W 8 lines are 130 ticks of 512 us, a 10-tick sync and the pixels from its end
// on; the table's Robot B/W 8 (66.897 ms lines, 6 ms syncs, 2 ms porch) must stay as it was.
TEST(SstvStationSends, RobotBw8AsTheStationSendsItAndAsTheTableHasIt) {
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "header" : "no header");
    SstvSignalOptions o;
    o.vis = header, o.vis_leader = false;
    o.bw_line_seconds = 130 * 512e-6, o.bw_sync_seconds = 10 * 512e-6;
    const SstvSignal s = MakeSstvSignal(SstvMode::kRobotBw8, TestCard("W1XYZ"), kRate, o);
    const auto pics = DecodeSstv(s.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    const DecodedPicture& p = pics[0];
    EXPECT_EQ(p.start.mode, "robotbw8");
    EXPECT_GE(p.end.lines, 119);
    EXPECT_NEAR(p.end.clock_ppm, 0, 300);
    // The card's columns where it has them: the label's dark box from x = 40 (row 4 is above the
    // label), the wedge's steps every 40 (row 42), the last one at 280.
    const int shift = header ? 0 : 120 - p.end.lines;  // found from syncs: placed at the bottom
    EXPECT_NEAR(EdgeNear(p, 4 - shift, 40), 40, 2);
    EXPECT_NEAR(EdgeNear(p, 42 - shift, 280), 280, 2);
  }
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "table's, header" : "table's, no header");
    ColourSignalOptions o;
    o.sample_rate = kRate, o.vis = header;
    RgbImage card(320, 120);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 320; ++x)
        for (int c = 0; c < 3; ++c) card.rgb[(static_cast<std::size_t>(y) * 320 + x) * 3 + c] = x < 40 || x >= 280 ? 20 : 230;
    const auto pics = DecodeSstv(MakeColourSignal(ColourMode::kRobotBw8, card, o).samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, "robotbw8");
    EXPECT_NEAR(pics[0].end.clock_ppm, 0, 300);
    EXPECT_NEAR(EdgeNear(pics[0], 60, 40), 40, 2);
    EXPECT_NEAR(EdgeNear(pics[0], 60, 280), 280, 2);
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
