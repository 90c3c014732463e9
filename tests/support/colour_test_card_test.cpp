// The colour test card and its flat-area score, and a reference decode of generated recordings
// scored with it: what a decoder that samples every pixel at its published instant reaches.
#include "support/colour_test_card.h"

#include <gtest/gtest.h>

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cmath>
#include <numbers>

#include "support/rgb_image_file.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

TEST(ColourTestCard, ScoreIsZeroForTheSentPictureAndCountsOnlyPatchInteriors) {
  const ColourTestCard card = MakeColourTestCard(320, 120);
  EXPECT_EQ(card.areas.size(), 24u);
  EXPECT_EQ(ScoreFlatAreas(card.picture, card.picture, card.areas).mean_error, 0);

  // Every patch edge ruined (4 pixels wide all round) scores nothing; the interiors 10 off score 10.
  RgbImage decoded = card.picture;
  for (int y = 0; y < decoded.height; ++y)
    for (int x = 0; x < decoded.width; ++x) {
      const bool edge = x % 40 < 4 || x % 40 >= 36 || y % 40 < 4 || y % 40 >= 36;
      std::uint8_t* p = decoded.At(x, y);
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(edge ? 255 - p[c] : (p[c] > 127 ? p[c] - 10 : p[c] + 10));
    }
  const FlatAreaScore score = ScoreFlatAreas(card.picture, decoded, card.areas);
  EXPECT_DOUBLE_EQ(score.mean_error, 10);
  ASSERT_EQ(score.area_errors.size(), 24u);
  for (double e : score.area_errors) EXPECT_DOUBLE_EQ(e, 10);
  EXPECT_EQ(score.pixels, 24L * 24 * 24);  // 40 x 40 patches less 8 on each side

  // Only the rows asked for: a picture entered partway, the rows above it black.
  RgbImage late = card.picture;
  std::fill(late.rgb.begin(), late.rgb.begin() + 60 * 320 * 3, 0);
  EXPECT_GT(ScoreFlatAreas(card.picture, late, card.areas).mean_error, 20);
  EXPECT_EQ(ScoreFlatAreas(card.picture, late, card.areas, {.first_row = 60}).mean_error, 0);
}

TEST(ColourTestCard, DecodedPictureOfAnotherSizeIsComparedAtTheSameFractions) {
  const ColourTestCard small = MakeColourTestCard(320, 120), large = MakeColourTestCard(640, 496);
  EXPECT_EQ(ScoreFlatAreas(small.picture, large.picture, small.areas).mean_error, 0);
  EXPECT_EQ(ScoreFlatAreas(large.picture, small.picture, large.areas).mean_error, 0);
  const RgbImage grey = Greyscale(small.picture);
  EXPECT_GT(ScoreFlatAreas(small.picture, grey, small.areas).mean_error, 30);
  EXPECT_EQ(ScoreFlatAreas(grey, Greyscale(large.picture), small.areas).mean_error, 0);
  EXPECT_EQ(CarriedBy(ColourMode::kRobotBw12, small.picture).rgb, grey.rgb);
  EXPECT_EQ(CarriedBy(ColourMode::kRobot12, small.picture).rgb, small.picture.rgb);
}

TEST(ColourTestCard, PngFileRoundTripsTheCard) {
  TempDir dir;
  const ColourTestCard card = MakeColourTestCard(ColourMode::kPd290);
  ASSERT_TRUE(WritePngImage("card.png", card.picture));
  const auto back = ReadPngImage("card.png");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 800);
  EXPECT_EQ(back->height, 616);
  EXPECT_EQ(back->rgb, card.picture.rgb);
  EXPECT_FALSE(ReadPngImage("missing.png").has_value());
}

// Frequency of every sample: mixed down around 1900 Hz, a 1.5 ms low-pass (short enough for the
// shortest colour patch), the phase step between samples.
std::vector<double> ShortFrequencyTrack(const std::vector<float>& samples, int rate) {
  const unsigned taps = static_cast<unsigned>(0.0015 * rate) | 1u;
  firfilt_crcf lp = firfilt_crcf_create_kaiser(taps, 1300.0f / static_cast<float>(rate), 50.0f, 0.0f);
  std::vector<double> track(samples.size(), 1900);
  const std::size_t delay = (taps - 1) / 2;
  std::complex<float> prev = 1;
  for (std::size_t i = 0; i < samples.size() + delay; ++i) {
    const double phase = -2 * std::numbers::pi * 1900 * static_cast<double>(i) / rate;
    const float x = i < samples.size() ? samples[i] : 0.0f;
    std::complex<float> y;
    firfilt_crcf_push(lp, x * std::complex<float>(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))));
    firfilt_crcf_execute(lp, &y);
    if (i >= delay) track[i - delay] = 1900 + std::arg(y * std::conj(prev)) * rate / (2 * std::numbers::pi);
    prev = y;
  }
  firfilt_crcf_destroy(lp);
  return track;
}

// The values of `pixels` equal parts of [start, start + seconds), from the mean frequency of each.
std::vector<double> ScanValues(const std::vector<double>& track, int rate, double start, double seconds, int pixels) {
  std::vector<double> out;
  for (int i = 0; i < pixels; ++i) {
    const auto a = static_cast<std::size_t>(std::llround((start + i * seconds / pixels) * rate));
    const auto b = std::max(a + 1, static_cast<std::size_t>(std::llround((start + (i + 1) * seconds / pixels) * rate)));
    double sum = 0;
    for (std::size_t k = a; k < b && k < track.size(); ++k) sum += track[k];
    out.push_back((sum / static_cast<double>(b - a) - 1500) * 255 / 800);
  }
  return out;
}

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void PutStudio(std::uint8_t* p, double y, double cr, double cb) {
  const double l = 1.164457 * (y - 16);
  p[0] = Byte(l + 1.596128 * (cr - 128));
  p[1] = Byte(l - 0.813022 * (cr - 128) - 0.391786 * (cb - 128));
  p[2] = Byte(l + 2.017364 * (cb - 128));
}

// A reference decode at the published instants, lines placed by the generator's own line clock
// (the line period is checked against the published one elsewhere).
RgbImage ReferenceDecode(const ColourSignal& s) {
  const ColourModeInfo& m = ColourModeOf(s.mode);
  const auto track = ShortFrequencyTrack(s.samples, s.sample_rate);
  RgbImage out(m.width, m.height);
  const int rate = s.sample_rate, w = m.width;
  for (int line = 0; line < m.height; line += m.lines_per_sync) {
    const double t = s.LineStart(line);
    switch (s.mode) {
      case ColourMode::kMartin1: {
        const double scan = 0.146432, step = scan + 0.000572;
        const auto g = ScanValues(track, rate, t + 0.005434, scan, w);
        const auto b = ScanValues(track, rate, t + 0.005434 + step, scan, w);
        const auto r = ScanValues(track, rate, t + 0.005434 + 2 * step, scan, w);
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = out.At(x, line);
          p[0] = Byte(r[x]), p[1] = Byte(g[x]), p[2] = Byte(b[x]);
        }
        break;
      }
      case ColourMode::kRobot36: {
        if (line % 2) break;  // the pair is decoded from its even line
        const auto y0 = ScanValues(track, rate, t + 0.012, 0.088, w);
        const auto cr = ScanValues(track, rate, t + 0.106, 0.044, 160);
        const auto y1 = ScanValues(track, rate, t + 0.150 + 0.012, 0.088, w);
        const auto cb = ScanValues(track, rate, t + 0.150 + 0.106, 0.044, 160);
        for (int x = 0; x < w; ++x) {
          PutStudio(out.At(x, line), y0[x], cr[x / 2], cb[x / 2]);
          PutStudio(out.At(x, line + 1), y1[x], cr[x / 2], cb[x / 2]);
        }
        break;
      }
      case ColourMode::kPd90: {
        const double scan = 0.17024, at = t + 0.02208;
        const auto y0 = ScanValues(track, rate, at, scan, w);
        const auto cr = ScanValues(track, rate, at + scan, scan, w);
        const auto cb = ScanValues(track, rate, at + 2 * scan, scan, w);
        const auto y1 = ScanValues(track, rate, at + 3 * scan, scan, w);
        for (int x = 0; x < w; ++x) {
          PutStudio(out.At(x, line), y0[x], cr[x], cb[x]);
          PutStudio(out.At(x, line + 1), y1[x], cr[x], cb[x]);
        }
        break;
      }
      default: ADD_FAILURE() << "no reference decode for " << m.name;
    }
  }
  return out;
}

TEST(ColourTestCard, ReferenceDecodeOfAGeneratedCardScoresNearZero) {
  for (ColourMode mode : {ColourMode::kMartin1, ColourMode::kRobot36, ColourMode::kPd90}) {
    SCOPED_TRACE(ColourModeOf(mode).name);
    const ColourTestCard card = MakeColourTestCard(mode);
    ColourSignalOptions o;
    o.sample_rate = 11025;
    const ColourSignal s = MakeColourSignal(mode, card.picture, o);
    const FlatAreaScore score = ScoreFlatAreas(card.picture, ReferenceDecode(s), card.areas);
    EXPECT_LT(score.mean_error, 0.5);
    for (std::size_t i = 0; i < score.area_errors.size(); ++i) EXPECT_LT(score.area_errors[i], 1) << card.areas[i].name;
  }
}

}  // namespace
}  // namespace morvik::test
