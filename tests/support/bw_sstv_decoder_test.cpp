#include "support/bw_sstv_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/audio.h"

namespace morvik::test {
namespace {

// A picture with broad features and fine ones: bars, a ramp and a checkerboard of 4 x 4.
double TestGrey(int line, int column, int lines, int columns) {
  if (line < lines / 3) return static_cast<double>(column) / (columns - 1);
  if (line < 2 * lines / 3) return ((column / 4 + line / 4) % 2) ? 1.0 : 0.0;
  return (column * 8 / columns) % 2 ? 0.8 : 0.2;
}

// A signal built here from the public conventions: 1900 Hz leader, 1200 Hz break, leader, VIS,
// then lines of sync and scan, with a sync and scan length unlike the program's.
std::vector<float> StandardSignal(int vis, int lines, double line_s, double sync_s, int columns, int rate) {
  ToneSynth s(rate);
  s.Silence(0.2);
  s.Tone(1900, 0.3);
  s.Tone(1200, 0.01);
  s.Tone(1900, 0.3);
  s.Tone(1200, 0.03);
  int parity = 0;
  for (int bit = 0; bit < 7; ++bit) {
    const int b = (vis >> bit) & 1;
    parity ^= b;
    s.Tone(b ? 1100 : 1300, 0.03);
  }
  s.Tone(parity ? 1100 : 1300, 0.03);
  s.Tone(1200, 0.03);
  for (int line = 0; line < lines; ++line) {
    s.Tone(1200, sync_s);
    for (int c = 0; c < columns; ++c) s.Tone(1500 + 800 * TestGrey(line, c, lines, columns), (line_s - sync_s) / columns);
  }
  s.Silence(0.2);
  return s.Samples();
}

TEST(BwSstvDecoder, ReadsAStandardSignalBuiltFromThePublicTimings) {
  const struct {
    int vis, lines;
    double line_s, sync_s;
    int rate;
  } cases[] = {{2, 120, 8.0 / 120, 0.007, 11025}, {14, 240, 36.0 / 240, 0.009, 11025}, {2, 120, 0.0666, 0.005, 48000}};
  for (const auto& c : cases) {
    constexpr int kColumns = 160;
    const auto pic = DecodeBwSstv(StandardSignal(c.vis, c.lines, c.line_s, c.sync_s, kColumns, c.rate), c.rate, kColumns);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->vis_code, c.vis);
    EXPECT_TRUE(pic->parity_ok);
    ASSERT_EQ(pic->Lines(), c.lines);
    double error = 0;
    for (int line = 0; line < c.lines; ++line) {
      ASSERT_NEAR(pic->scan_seconds[static_cast<std::size_t>(line)], c.line_s - c.sync_s, 0.0005) << line;
      for (int col = 0; col < kColumns; ++col) error += std::abs(pic->At(line, col) - TestGrey(line, col, c.lines, kColumns));
    }
    EXPECT_LT(error / (c.lines * kColumns), 0.05) << "VIS " << c.vis << " at " << c.rate << " Hz";
  }
}

TEST(BwSstvDecoder, RejectsAHeaderWithAnUnknownCodeOrNoHeader) {
  EXPECT_FALSE(DecodeBwSstv(StandardSignal(8, 20, 0.15, 0.009, 100, 11025), 11025).has_value());
  ToneSynth s(11025);
  s.Tone(1500, 2.0);
  EXPECT_FALSE(DecodeBwSstv(s.Samples(), 11025).has_value());
}

}  // namespace
}  // namespace morvik::test
