// Noisy SSTV receptions as a person sees them: the bursts of a weak FM reception taken from the
// reliable pixels around them (no saturated colour where none was sent), steady noise as grain
// rather than streaks along the lines, and the blend of a picture's planes by reliability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "decode/sstv_colour.h"
#include "modes/sstv_modes.h"
#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 8000;

int Chroma(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

struct Reception {
  RgbImage card;
  DecodedPicture picture;
};

Reception Receive(ColourMode mode, int lines, const auto& channel) {
  const auto& info = ColourModeOf(mode);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.lines = lines;
  Reception r{PatchCard(info.width, info.height), {}};
  const auto pics = DecodeSstv(channel(MakeColourSignal(mode, r.card, o).samples), kRate);
  EXPECT_EQ(pics.size(), 1u);
  if (!pics.empty()) r.picture = pics[0];
  return r;
}

// Near the FM threshold, with the carrier dipping, the noise comes in bursts; where the card is
// grey, under 1 % of the pixels may come out in saturated colour (smoothing the values along the
// line alone leaves 2.7 to 4.6 % on these).
TEST(SstvNoise, WeakFmBurstsLeaveUnderOnePercentSaturatedColourWhereNoneWasSent) {
  for (const ColourMode mode : {ColourMode::kRobot36, ColourMode::kPd90, ColourMode::kMartin1}) {
    const auto& info = ColourModeOf(mode);
    SCOPED_TRACE(info.name);
    const int lines = info.height / 2;
    const Reception r = Receive(mode, lines, [](const std::vector<float>& s) {
      return ThroughFmPath(s, kRate, {.cnr_db = 9, .fade_db = 8, .fades_per_second = 0.3}, 2);
    });
    ASSERT_EQ(r.picture.start.width, info.width);
    long colourless = 0, saturated = 0;
    for (int y = 4; y < lines - 4; ++y)
      for (int x = 4; x < info.width - 4; ++x)
        if (Chroma(r.card.At(x, y)) <= 32) {
          ++colourless;
          saturated += Chroma(&r.picture.pixels[(static_cast<std::size_t>(y) * info.width + x) * 3]) >= 128;
        }
    ASSERT_GT(colourless, 1000);
    EXPECT_LT(100.0 * saturated / colourless, 1.0);
  }
}

// The error's correlation from each pixel to the one `dx` across and `dy` down, inside the card's
// patches.
double ErrorCorrelation(const Reception& r, int lines, int dx, int dy) {
  const int w = r.card.width;
  auto error = [&](int x, int y) {
    const std::uint8_t* s = r.card.At(x, y);
    const std::uint8_t* d = &r.picture.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
    return (d[0] + d[1] + d[2] - s[0] - s[1] - s[2]) / 3.0;
  };
  double ab = 0, aa = 0, bb = 0;
  for (int y = 8; y + dy < lines - 8; ++y)
    for (int x = 12; x + dx < w - 12; ++x) {
      // Both pixels inside one patch (the card's patches are a quarter of the width, a third of
      // the height): the sent values equal.
      if (std::equal(r.card.At(x, y), r.card.At(x, y) + 3, r.card.At(x + dx, y + dy)) &&
          std::equal(r.card.At(x, y), r.card.At(x, y) + 3, r.card.At(std::max(0, x - 8), y))) {
        const double a = error(x, y), b = error(x + dx, y + dy);
        ab += a * b, aa += a * a, bb += b * b;
      }
    }
  return ab / std::sqrt(aa * bb);
}

// In white noise at 5 dB a pixel's error is shared with the rows above and below at least as much
// as with the pixels three places along its own row: grain, not streaks (smoothing along the line
// alone shares it with the row only).
TEST(SstvNoise, SteadyNoiseComesOutAsGrainNotStreaksAlongTheLines) {
  for (const ColourMode mode : {ColourMode::kMartin1, ColourMode::kRobot36}) {
    const auto& info = ColourModeOf(mode);
    SCOPED_TRACE(info.name);
    const int lines = info.height / 2;
    const Reception r = Receive(mode, lines, [](std::vector<float> s) {
      AddWhiteNoise(s, kRate, 5.0, 9);
      return s;
    });
    ASSERT_EQ(r.picture.start.width, info.width);
    const double across = ErrorCorrelation(r, lines, 3, 0), down = ErrorCorrelation(r, lines, 0, 1);
    EXPECT_GT(down, across);
  }
}

// The planes' blend on a small fixture: a grey picture whose row 4 holds a stretch of values
// pushed to their limits (a burst) that are not trusted, and a band down every row where nothing
// is trusted.
TEST(SstvNoise, UntrustedValuesTakeTheirNeighboursAndColourGreysWhereNothingNearIsReliable) {
  for (const char* name : {"martin1", "pd90", "robot36"}) {
    SCOPED_TRACE(name);
    const modes::SstvMode& mode = *modes::FindSstvMode(name);
    decode::PicturePlanes planes(mode);
    const std::size_t w = static_cast<std::size_t>(mode.width_px);
    const bool ycc = mode.colour == modes::ColourSpace::kYCbCr;
    for (int line = 0; line < 8 / mode.rows_per_line; ++line)
      for (const modes::LineSegment& s : modes::LineSegments(mode, line)) {
        if (!modes::IsScan(s.what)) continue;
        const bool chroma = s.what == modes::Component::kCr || s.what == modes::Component::kCb;
        const std::uint8_t limit = s.what == modes::Component::kG || chroma ? 0 : 255;
        std::vector<std::uint8_t> v(w, ycc && chroma ? 128 : 100), trust(w, 255);
        const bool burst = line == 4 / mode.rows_per_line && (chroma || line * mode.rows_per_line + s.row == 4);
        for (std::size_t x = 40; x < 60 && burst; ++x) v[x] = limit, trust[x] = 0;
        for (std::size_t x = 100; x < 140; ++x) v[x] = limit, trust[x] = 0;
        planes.Put(line, s, v, trust, 0);
      }
    std::vector<std::uint8_t> clean, row;
    planes.Row(1, clean);
    planes.Row(4, row);
    for (std::size_t x = 40; x < 60; ++x) {
      EXPECT_LE(Chroma(&row[3 * x]), 8) << x;
      EXPECT_NEAR(row[3 * x + 1], clean[3 * x + 1], 8) << x;
    }
    for (std::size_t x = 110; x < 130; ++x) EXPECT_LE(Chroma(&row[3 * x]), 2) << x;
    // Trusted values in a quiet line come out as they were put.
    for (std::size_t x = 0; x < 36; ++x) EXPECT_EQ(row[3 * x + 1], clean[3 * x + 1]) << x;
  }
}

// Noise so deep that nothing is trusted: a grey checkerboard of +-40, every value doubtful, in
// rows at full grain. Without a trust floor it comes out as it went in (nothing reliable to lean
// on); with one the neighbours' mean takes the grain out.
TEST(SstvNoise, ATrustFloorBlendsRowsWhereNothingIsTrusted) {
  const modes::SstvMode& mode = *modes::FindSstvMode("scottie1");
  const std::size_t w = static_cast<std::size_t>(mode.width_px);
  for (const auto& [floor, least, most] : {std::tuple{0, 40, 40}, std::tuple{255, 0, 10}}) {
    SCOPED_TRACE(floor);
    decode::PicturePlanes planes(mode);
    for (int line = 0; line < 12; ++line)
      for (const modes::LineSegment& s : modes::LineSegments(mode, line)) {
        if (!modes::IsScan(s.what)) continue;
        std::vector<std::uint8_t> v(w), trust(w, 0);
        for (std::size_t x = 0; x < w; ++x) v[x] = (x + static_cast<std::size_t>(line)) % 2 ? 140 : 60;
        planes.Put(line, s, v, trust, 255, static_cast<std::uint8_t>(floor));
      }
    std::vector<std::uint8_t> row;
    planes.Row(6, row);
    for (std::size_t x = 3; x + 3 < w; x += 7) {
      const int spread = std::abs(row[3 * x + 1] - 100);
      EXPECT_GE(spread, least) << x;
      EXPECT_LE(spread, most) << x;
    }
  }
}

}  // namespace
}  // namespace morvik::test
