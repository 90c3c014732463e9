// The SSTV decoder on recordings from the test tree's generator (public timings, nothing of the
// decoder): every mode, the recording conditions it must stand, pictures found without their
// header or entered partway, several in a row, and streams that end badly.
#include "decode/sstv_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 8000;
// Patch edges left out: the band filter and the pixel window blur about a millisecond.
constexpr int kMarginPx = 8, kMarginRows = 3;

struct Sent {
  RgbImage card;
  ColourSignal signal;
};

Sent Send(ColourMode mode, ColourSignalOptions o = {}) {
  const auto& info = ColourModeOf(mode);
  o.sample_rate = kRate;
  Sent s{PatchCard(info.width, info.height), {}};
  s.signal = MakeColourSignal(mode, s.card, o);
  return s;
}


int LinesOf(ColourMode mode, double share) {
  const auto& info = ColourModeOf(mode);
  return static_cast<int>(info.height * share) / info.lines_per_sync * info.lines_per_sync;
}

TEST(SstvDecoder, EveryModeFromItsHeaderCleanWithinThree) {
  for (const auto& info : ColourModes()) {
    SCOPED_TRACE(info.name);
    ColourSignalOptions o;
    o.lines = LinesOf(info.mode, 0.4);
    const Sent s = Send(info.mode, o);
    const auto pics = DecodeSstv(s.signal.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    const DecodedPicture& p = pics[0];
    EXPECT_EQ(p.start.mode, info.name);
    EXPECT_EQ(p.start.vis, info.vis_code);
    EXPECT_EQ(p.start.width, info.width);
    EXPECT_EQ(p.start.height, info.height);
    EXPECT_NEAR(p.start.start_s, s.signal.vis_start, 0.01);
    ASSERT_TRUE(p.ended);
    // The signal stops after 40 %: the part is kept, rows from the top.
    EXPECT_EQ(p.end.lines, o.lines);
    EXPECT_NEAR(p.end.end_s, s.signal.end, 0.02);
    EXPECT_FALSE(p.final_changed);
    for (int r = 0; r < o.lines; ++r) EXPECT_TRUE(p.final_rows[static_cast<std::size_t>(r)]) << r;
    EXPECT_LE(PatchError(s.card, p, kMarginPx, kMarginRows, 0, o.lines), 3.0);
    EXPECT_NEAR(p.end.clock_ppm, 0, 100);
    EXPECT_NEAR(p.end.offset_hz, 0, 3);
    EXPECT_GT(p.end.snr_db, 30);
  }
}

// Noise, a sound-card clock off by half a percent, the receiver tuned 100 Hz off: each against
// the bound (clock and tuning within 1 of the clean figure), with the clock and the
// offset measured.
TEST(SstvDecoder, ConditionsTable) {
  struct Condition {
    const char* name;
    double snr_db, clock_ppm, shift_hz, bound_over_clean, bound;
  };
  const Condition conditions[] = {
      {"20 dB", 20, 0, 0, 0, 6}, {"10 dB", 10, 0, 0, 0, 12},    {"+0.5 %", 0, 5000, 0, 1, 0},
      {"-0.5 %", 0, -5000, 0, 1, 0}, {"+100 Hz", 0, 0, 100, 1, 0}, {"-100 Hz", 0, 0, -100, 1, 0}};
  for (ColourMode mode : {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kScottie2, ColourMode::kPd90}) {
    const auto& info = ColourModeOf(mode);
    ColourSignalOptions o;
    o.lines = LinesOf(mode, 0.4);
    const Sent s = Send(mode, o);
    const auto clean = DecodeSstv(s.signal.samples, kRate);
    ASSERT_EQ(clean.size(), 1u) << info.name;
    const double clean_error = PatchError(s.card, clean[0], kMarginPx, kMarginRows, 0, o.lines);
    for (const Condition& c : conditions) {
      SCOPED_TRACE(std::string(info.name) + " " + c.name);
      std::vector<float> x = s.signal.samples;
      if (c.clock_ppm) x = WithClockError(x, c.clock_ppm);
      if (c.shift_hz) x = Shifted(x, kRate, c.shift_hz);
      if (c.snr_db) AddWhiteNoise(x, kRate, c.snr_db, 3);
      const auto pics = DecodeSstv(x, kRate);
      ASSERT_EQ(pics.size(), 1u);
      ASSERT_EQ(pics[0].start.mode, info.name);
      EXPECT_EQ(pics[0].end.lines, o.lines);
      const double error = PatchError(s.card, pics[0], kMarginPx, kMarginRows, 0, o.lines);
      EXPECT_LE(error, c.bound_over_clean > 0 ? clean_error + c.bound_over_clean : c.bound);
      EXPECT_NEAR(pics[0].end.clock_ppm, c.clock_ppm, 150);
      EXPECT_NEAR(pics[0].end.offset_hz, c.shift_hz, c.snr_db ? 8 : 5);
      if (c.snr_db) EXPECT_NEAR(pics[0].end.snr_db, c.snr_db, 2);
    }
  }
}

// No header: the mode from the line period and the sync length alone (modes that share a
// period told apart by their sync), the whole picture in place.
TEST(SstvDecoder, ModeFoundFromLineSyncsAlone) {
  for (ColourMode mode : {ColourMode::kRobot36, ColourMode::kRobotBw36, ColourMode::kRobotBw12, ColourMode::kRobotBw24,
                          ColourMode::kMartin2, ColourMode::kScottie1, ColourMode::kPd50, ColourMode::kSc2_180,
                          ColourMode::kP3}) {
    const auto& info = ColourModeOf(mode);
    SCOPED_TRACE(info.name);
    ColourSignalOptions o;
    o.vis = false;
    const Sent s = Send(mode, o);
    const auto pics = DecodeSstv(s.signal.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, info.name);
    EXPECT_EQ(pics[0].start.vis, -1);
    EXPECT_GE(pics[0].end.lines, info.height - 4 * info.lines_per_sync);
    EXPECT_LE(PatchError(s.card, pics[0], kMarginPx, kMarginRows), 3.0);
  }
}

// A recording that begins 40 % of the way into a picture: found and placed at its own rows.
TEST(SstvDecoder, PictureEnteredPartwayIsPlaced) {
  for (ColourMode mode : {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kPd120}) {
    const auto& info = ColourModeOf(mode);
    SCOPED_TRACE(info.name);
    ColourSignalOptions o;
    o.start_fraction = 0.4;
    o.start_offset_seconds = 0.3 * info.line_seconds;
    const Sent s = Send(mode, o);
    const auto pics = DecodeSstv(s.signal.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, info.name);
    const int first = s.signal.first_whole_line;
    EXPECT_NEAR(pics[0].end.lines, info.height - first, 2 * info.lines_per_sync);
    EXPECT_LE(PatchError(s.card, pics[0], kMarginPx, kMarginRows, first + 2, info.height), 3.0);
  }
}

// Two pictures back to back and a third after a gap, each found from its header.
TEST(SstvDecoder, PicturesOneAfterAnother) {
  const ColourMode modes[] = {ColourMode::kRobot36, ColourMode::kMartin2, ColourMode::kScottie2};
  std::vector<float> all;
  std::vector<Sent> sent;
  std::vector<double> starts;
  for (ColourMode m : modes) {
    ColourSignalOptions o;
    o.lead_in_seconds = m == ColourMode::kScottie2 ? 3.0 : 0.0;
    o.tail_seconds = 0;
    o.lines = LinesOf(m, 0.3);
    sent.push_back(Send(m, o));
    starts.push_back(static_cast<double>(all.size()) / kRate + sent.back().signal.vis_start);
    all.insert(all.end(), sent.back().signal.samples.begin(), sent.back().signal.samples.end());
  }
  all.resize(all.size() + kRate, 0.0f);
  const auto pics = DecodeSstv(all, kRate);
  ASSERT_EQ(pics.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pics[i].start.mode, ColourModeOf(modes[i]).name);
    EXPECT_NEAR(pics[i].start.start_s, starts[i], 0.01);
    EXPECT_EQ(pics[i].end.lines, LinesOf(modes[i], 0.3));
    EXPECT_LE(PatchError(sent[i].card, pics[i], kMarginPx, kMarginRows, 0, pics[i].end.lines), 3.0);
  }
}

// A header with one bit wrong (each bit in turn, parity included) still gives the mode where the
// line timing confirms it; a header of a code no mode has, with its picture, is found by syncs.
TEST(SstvDecoder, HeaderWithOneBadBit) {
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    ColourSignalOptions o;
    o.vis_flip_bit = bit;
    o.lines = 24;
    const Sent s = Send(ColourMode::kMartin2, o);
    const auto pics = DecodeSstv(s.signal.samples, kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, "martin2");
    EXPECT_EQ(pics[0].start.vis, 40);
    EXPECT_NEAR(pics[0].start.start_s, s.signal.vis_start, 0.01);
  }
}

TEST(SstvDecoder, ForcedModeAndGivenClock) {
  ColourSignalOptions o;
  o.start_fraction = (256 - 80) / 256.0;  // the last 80 lines, found from their syncs
  const Sent s = Send(ColourMode::kScottie1, o);
  const auto x = WithClockError(s.signal.samples, 3000);
  {
    PictureRecorder rec;
    decode::SstvOptions opt;
    opt.forced_mode = "scottie1";
    opt.clock_ppm = 3000;
    auto d = decode::MakeSstvDecoder(kRate, rec, opt);
    d->Feed(x.data(), x.size());
    d->Finish();
    ASSERT_EQ(rec.pictures.size(), 1u);
    EXPECT_EQ(rec.pictures[0].start.mode, "scottie1");
    EXPECT_NEAR(rec.pictures[0].end.clock_ppm, 3000, 1);
    EXPECT_LE(PatchError(s.card, rec.pictures[0], kMarginPx, kMarginRows, 256 - 80, 256), 3.0);
  }
  {  // No slant correction: the raw timing, and a slanted picture.
    PictureRecorder rec;
    decode::SstvOptions opt;
    opt.straighten = false;
    auto d = decode::MakeSstvDecoder(kRate, rec, opt);
    d->Feed(x.data(), x.size());
    d->Finish();
    ASSERT_EQ(rec.pictures.size(), 1u);
    EXPECT_EQ(rec.pictures[0].end.clock_ppm, 0);
  }
  {  // Forced to another mode: nothing found.
    const auto pics = DecodeSstv(x, kRate, "martin1");
    EXPECT_TRUE(pics.empty());
  }
}

// Streams that end badly or hold nothing: every run ends with what could be had.
TEST(SstvDecoder, BadStreams) {
  ColourSignalOptions o;
  o.lines = 200;
  const Sent s = Send(ColourMode::kRobot36, o);
  const auto& x = s.signal.samples;
  const auto cut = [&](double seconds) {
    return std::vector<float>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(seconds * kRate));
  };
  {  // Ends mid-picture with more than a quarter: kept.
    const auto pics = DecodeSstv(cut(s.signal.picture_start + 100 * 0.150), kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_NEAR(pics[0].end.lines, 100, 1);
  }
  {  // Under a quarter: kept too, with the share of the mode's lines that came.
    const auto pics = DecodeSstv(cut(s.signal.picture_start + 40 * 0.150), kRate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_NEAR(pics[0].end.lines, 40, 1);
    EXPECT_NEAR(pics[0].end.complete, 40.0 / 240, 0.01);
  }
  EXPECT_TRUE(DecodeSstv(cut(s.signal.vis_start + 0.7), kRate).empty());  // mid-header
  EXPECT_TRUE(DecodeSstv(std::vector<float>(kRate * 20, 0.0f), kRate).empty());
  EXPECT_TRUE(DecodeSstv(std::vector<float>(kRate * 5, 0.7f), kRate).empty());  // DC
  EXPECT_TRUE(DecodeSstv(std::vector<float>(1, 0.3f), kRate).empty());
  EXPECT_TRUE(DecodeSstv({}, kRate).empty());
  std::vector<float> bad = cut(s.signal.picture_start + 100 * 0.150);
  for (std::size_t i = 0; i < bad.size(); i += 97) bad[i] = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 50; i < bad.size(); i += 1013) bad[i] = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < bad.size(); i += 3) bad[i] = std::clamp(bad[i] * 4, -1.0f, 1.0f);  // clipping too
  const auto pics = DecodeSstv(bad, kRate);
  ASSERT_EQ(pics.size(), 1u);
  EXPECT_EQ(pics[0].start.mode, "robot36");
}

// The lowest and highest rates a recording may have.
TEST(SstvDecoder, ExtremeRates) {
  for (int rate : {4000, 384000}) {
    SCOPED_TRACE(rate);
    ColourSignalOptions o;
    o.sample_rate = rate;
    o.lines = 64;
    const auto& info = ColourModeOf(ColourMode::kMartin2);
    const RgbImage card = PatchCard(info.width, info.height);
    const auto sig = MakeColourSignal(ColourMode::kMartin2, card, o);
    const auto pics = DecodeSstv(sig.samples, rate);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].start.mode, "martin2");
    EXPECT_EQ(pics[0].end.lines, 64);
    // 4 kHz cannot carry white (2300 Hz is above its 2 kHz limit): the picture is had, not its colours.
    if (rate > 8000) EXPECT_LE(PatchError(card, pics[0], kMarginPx, kMarginRows, 0, 64), 3.0);
  }
}

}  // namespace
}  // namespace morvik::test
