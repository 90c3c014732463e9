// SSTV at the edge of reception: in white noise at 0 dB (in 3 kHz) a sync's frequency, read a
// millisecond at a time, is lost in the noise, while its energy near the sync tone over its whole
// length still stands out; the header read whole and the syncs' energy line after line find the
// picture, the syncs' energy summed over many lines finds one without a header, and a header
// followed by noise alone finds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 8000;

TEST(SstvWeakSignals, EveryFamilyFoundAtZeroDbWithItsHeaderAndItsLines) {
  for (const ColourMode mode : {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kScottie1, ColourMode::kPd120}) {
    const auto& info = ColourModeOf(mode);
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.lines = info.height / 3 / info.lines_per_sync * info.lines_per_sync;
    const RgbImage card = PatchCard(info.width, info.height);
    const auto clean = MakeColourSignal(mode, card, o).samples;
    for (const std::uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(info.name) + ", seed " + std::to_string(seed));
      std::vector<float> x = clean;
      AddWhiteNoise(x, kRate, 0.0, seed);
      const auto pics = DecodeSstv(x, kRate);
      ASSERT_EQ(pics.size(), 1u);
      const DecodedPicture& p = pics[0];
      EXPECT_EQ(p.start.mode, info.name);
      EXPECT_EQ(p.start.vis, info.vis_code);
      ASSERT_TRUE(p.ended);
      EXPECT_GE(p.end.lines, o.lines - 2 * info.lines_per_sync);
      EXPECT_LE(p.end.lines, o.lines + info.lines_per_sync);
      // Grainy, but the patches read: at 3 dB the pulses alone gave errors of 11 to 17.
      EXPECT_LT(PatchError(card, p, 8, 3, 0, o.lines), 45.0);
    }
  }
}

// Without a header (sent without one, or lost in the noise) the syncs alone find the picture,
// too faint for the pulses, from its first line on.
TEST(SstvWeakSignals, FaintSyncsAloneFindThePictureFromItsFirstLine) {
  struct Case {
    ColourMode mode;
    double snr_db;
  };
  for (const Case c : {Case{ColourMode::kRobot36, -3}, Case{ColourMode::kMartin1, -3}, Case{ColourMode::kPd120, -3},
                       Case{ColourMode::kScottie1, 0}}) {
    const auto& info = ColourModeOf(c.mode);
    SCOPED_TRACE(std::string(info.name) + " at " + std::to_string(c.snr_db) + " dB");
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis = false;
    o.lines = info.height / 3 / info.lines_per_sync * info.lines_per_sync;
    const RgbImage card = PatchCard(info.width, info.height);
    std::vector<float> x = MakeColourSignal(c.mode, card, o).samples;
    AddWhiteNoise(x, kRate, c.snr_db, 5);
    const auto pics = DecodeSstv(x, kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, info.name);
    EXPECT_EQ(pics[0].start.vis, -1);
    EXPECT_GE(pics[0].end.lines, o.lines - 2 * info.lines_per_sync);
    EXPECT_LE(pics[0].end.lines, o.lines + info.lines_per_sync);
  }
}

// Robot 36 and B/W 36 share their line period, and at -3 dB their syncs' length tells neither:
// the colour mode's gaps, 1500 Hz on one line and 2300 Hz on the next, name it.
TEST(SstvWeakSignals, FaintSyncsOfOneLinePeriodNamedByTheLineLayout) {
  for (const ColourMode mode : {ColourMode::kRobot36, ColourMode::kRobotBw36}) {
    const auto& info = ColourModeOf(mode);
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis = false;
    o.lines = info.height / 3;
    const auto clean = MakeColourSignal(mode, PatchCard(info.width, info.height), o).samples;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(info.name) + ", seed " + std::to_string(seed));
      std::vector<float> x = clean;
      AddWhiteNoise(x, kRate, -3.0, seed);
      const auto pics = DecodeSstv(x, kRate);
      ASSERT_EQ(pics.size(), 1u);
      EXPECT_EQ(pics[0].start.mode, info.name);
    }
  }
}

// A header with no picture after it, tuned 150 Hz off, and then a picture without one: the header's
// tuning goes when no syncs confirm it, and the faint syncs are looked for where they are.
TEST(SstvWeakSignals, AHeaderNoSyncsConfirmedLeavesNoTuningForTheFaintSyncs) {
  const auto& info = ColourModeOf(ColourMode::kScottie1);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.lines = 2;
  std::vector<float> header = Shifted(MakeColourSignal(ColourMode::kRobot36, PatchCard(320, 240), o).samples, kRate, 150.0);
  header.resize(static_cast<std::size_t>(1.5 * kRate));
  o.vis = false;
  o.lines = info.height / 3;
  std::vector<float> picture = MakeColourSignal(ColourMode::kScottie1, PatchCard(info.width, info.height), o).samples;
  const double power = SignalPower(picture, kRate);
  AddWhiteNoise(header, kRate, 6.0, power, 3);
  AddWhiteNoise(picture, kRate, -3.0, power, 4);
  header.insert(header.end(), picture.begin(), picture.end());
  const auto pics = DecodeSstv(header, kRate);
  ASSERT_EQ(pics.size(), 1u);
  EXPECT_EQ(pics[0].start.mode, info.name);
  EXPECT_GE(pics[0].end.lines, o.lines - 2);
}

// The header of a picture that never came, then only noise as strong as the header: no syncs'
// energy confirms it, so no picture is reported.
TEST(SstvWeakSignals, HeaderFollowedByNoiseAloneGivesNoPicture) {
  for (const ColourMode mode : {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kPd120}) {
    const auto& info = ColourModeOf(mode);
    SCOPED_TRACE(info.name);
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.lines = 40;
    std::vector<float> x = MakeColourSignal(mode, PatchCard(info.width, info.height), o).samples;
    const double power = SignalPower(x, kRate);
    // Everything after the header's stop bit (0.5 s of lead-in, 910 ms of header) silenced.
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(1.41 * kRate), x.end(), 0.0f);
    for (const double snr : {0.0, 10.0}) {
      std::vector<float> noisy = x;
      AddWhiteNoise(noisy, kRate, snr, power, 7);
      EXPECT_TRUE(DecodeSstv(noisy, kRate).empty()) << snr << " dB";
    }
  }
}

}  // namespace
}  // namespace morvik::test
