// The detection recordings: pictures where the builders say they are, the noise at the SNR
// asked for, and band noise that streams.
#include "support/sstv_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/audio.h"
#include "support/channel.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

double Power(const std::vector<float>& s, int rate, double t0, double t1) {
  double sum = 0;
  const auto a = static_cast<std::size_t>(t0 * rate), b = static_cast<std::size_t>(t1 * rate);
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
  return sum / static_cast<double>(b - a);
}

TEST(SstvRecordings, MultiPictureRecordingPlacesEachPictureAfterItsHeaderWithNoisyGaps) {
  RecordingOptions o;
  o.gap_seconds = 2;
  const std::vector<ColourMode> modes = {ColourMode::kRobotBw8, ColourMode::kRobot12, ColourMode::kRobotBw8};
  const SstvRecording clean = MultiPictureRecording(modes, o);
  ASSERT_EQ(clean.pictures.size(), 3u);
  double after = 0;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const PlacedPicture& p = clean.pictures[i];
    EXPECT_EQ(p.mode, modes[i]);
    EXPECT_NEAR(p.vis_start, after + o.gap_seconds, 1.0 / o.sample_rate);
    EXPECT_NEAR(p.picture_start, p.vis_start + 0.910, 1e-9);  // the header's 910 ms
    EXPECT_NEAR(p.end - p.picture_start, ColourModeOf(p.mode).line_seconds * ColourModeOf(p.mode).height, 1e-9);
    EXPECT_NEAR(MeasureFrequency(clean.samples, o.sample_rate, p.vis_start + 0.05, 0.2), 1900, 2);  // leader
    EXPECT_EQ(p.sent.width, ColourModeOf(p.mode).width);
    after = p.end;
  }
  EXPECT_NEAR(clean.Seconds(), after + o.gap_seconds, 1.0 / o.sample_rate);

  double mix = 6 * RecordingOptions{}.gap_seconds;
  for (ColourMode m : SixMinuteModeMix()) {
    const ColourModeInfo& i = ColourModeOf(m);
    mix += 0.910 + i.line_seconds * i.height / i.lines_per_sync;
  }
  EXPECT_NEAR(mix, 354, 1);

  o.snr_db = 10;
  const SstvRecording noisy = MultiPictureRecording(modes, o);
  ASSERT_EQ(noisy.samples.size(), clean.samples.size());
  // White noise over the whole band: its power in 3 kHz is the signal's over 10 dB (both may have
  // been scaled down together to keep the peaks in range).
  const double gap = Power(noisy.samples, o.sample_rate, 0.1, 1.9);
  const double signal =
      Power(noisy.samples, o.sample_rate, clean.pictures[0].picture_start, clean.pictures[0].end) - gap;
  EXPECT_NEAR(10 * std::log10(signal / (gap * kNoiseBandHz / (o.sample_rate / 2.0))), 10.0, 0.5);
}

TEST(SstvRecordings, PictureEnteredPartwayStartsMidLineWithoutHeader) {
  RecordingOptions o;
  const SstvRecording r = EnteredPartway(ColourMode::kScottie1, 0.4, o);
  ASSERT_EQ(r.pictures.size(), 1u);
  const PlacedPicture& p = r.pictures[0];
  const double line = ColourModeOf(ColourMode::kScottie1).line_seconds;
  EXPECT_EQ(p.vis_start, -1);
  EXPECT_EQ(p.first_line, 103);  // line 102 (40 % of 256) entered a third of the way in
  EXPECT_NEAR(p.picture_start, -(102 + 1.0 / 3) * line, 1e-9);
  EXPECT_NEAR(r.Seconds(), p.end + o.gap_seconds, 1.0 / o.sample_rate);
  // Scottie's sync sits after green and blue: line 103's at 2 x 1.5 + 2 x 138.24 ms into it.
  const double sync = p.picture_start + 103 * line + 0.27948;
  EXPECT_NEAR(MeasureFrequency(r.samples, o.sample_rate, sync + 0.001, 0.007), 1200, 5);
  EXPECT_GT(Power(r.samples, o.sample_rate, 0, 0.005), 0.1);  // the picture from the first sample
}

TEST(SstvRecordings, BandNoiseStreamsTheSameAudioInAnyBlocksAtABandLevel) {
  constexpr int kRate = 8000;
  constexpr std::size_t kSamples = 120 * kRate;  // two minutes: several scenes
  BandNoise whole(kRate, 7), blocks(kRate, 7), other(kRate, 8);
  std::vector<float> a(kSamples), b(kSamples), c(kSamples);
  whole.Read(a.data(), kSamples);
  for (std::size_t at = 0, n = 1; at < kSamples; at += n, n = n * 3 % 4099 + 1)  // blocks of many sizes
    blocks.Read(b.data() + at, std::min(n, kSamples - at));
  other.Read(c.data(), kSamples);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  double sum = 0;
  float peak = 0;
  for (float s : a) sum += static_cast<double>(s) * s, peak = std::max(peak, std::abs(s));
  const double rms_db = 10 * std::log10(sum / kSamples);
  EXPECT_GT(rms_db, -26);
  EXPECT_LT(rms_db, -6);
  EXPECT_LE(peak, 1.0f);

  TempDir dir;
  ASSERT_TRUE(WriteBandNoiseWav("band.wav", kRate, 3.0, 7));
  int rate = 0;
  const auto back = ReadAudio("band.wav", rate);
  EXPECT_EQ(rate, kRate);
  ASSERT_EQ(back.size(), 3u * kRate);
  for (std::size_t i = 0; i < back.size(); i += 997) EXPECT_NEAR(back[i], a[i], 1.0 / 16384);
}

TEST(SstvRecordings, BandRecordingWithPicturesPutsEachWhereAsked) {
  TempDir dir;
  BandRecordingOptions o;
  o.sample_rate = 8000;
  o.seconds = 40;
  o.snr_db = 20;
  o.pictures = {{ColourMode::kRobotBw8, 3}, {ColourMode::kRobot12, 20}};
  const auto placed = WriteBandRecordingWav("long.wav", o);
  ASSERT_TRUE(placed.has_value());
  ASSERT_EQ(placed->size(), 2u);
  EXPECT_NEAR((*placed)[0].vis_start, 3, 1.0 / o.sample_rate);
  EXPECT_NEAR((*placed)[1].vis_start, 20, 1.0 / o.sample_rate);
  int rate = 0;
  const auto s = ReadAudio("long.wav", rate);
  ASSERT_EQ(s.size(), 40u * 8000);
  // The pictures' tones at their amplitude (0.5: power 0.125); the noise floor outside them
  // (the median 10 ms block: fading, speech and static move the mean) near 20 dB below.
  const PlacedPicture& p = (*placed)[1];
  EXPECT_NEAR(10 * std::log10(Power(s, rate, p.picture_start, p.end) / 0.125), 0, 0.5);
  std::vector<double> blocks;
  for (double t = 0; t + 0.01 < 40; t += 0.01)
    if (t + 0.01 < (*placed)[0].vis_start || (t > (*placed)[0].end && t + 0.01 < p.vis_start) || t > p.end)
      blocks.push_back(Power(s, rate, t, t + 0.01));
  std::nth_element(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), blocks.end());
  EXPECT_NEAR(10 * std::log10(0.125 / blocks[blocks.size() / 2]), 20, 6);
  EXPECT_FALSE(WriteBandRecordingWav("no/such/dir/x.wav", o).has_value());
}

}  // namespace
}  // namespace morvik::test
