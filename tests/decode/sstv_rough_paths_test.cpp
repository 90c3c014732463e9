// The SSTV decoder through the test tree's rough short-wave paths: the ITU flutter path and its
// Doppler spread swept, static crashes over the header, a steady carrier beside a fading signal.
// One transmission gives one picture with every line that came; the header is read through
// flutter; a carrier is taken out of the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 8000;
constexpr int kMarginPx = 8, kMarginRows = 3;

struct Sent {
  RgbImage card;
  ColourSignal signal;
  int lines = 0;  // sent
};

// The first `share` of a picture of the test card, with its header.
Sent Send(ColourMode mode, double share) {
  const auto& info = ColourModeOf(mode);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.lines = static_cast<int>(info.height * share) / info.lines_per_sync * info.lines_per_sync;
  Sent s{PatchCard(info.width, info.height), {}, o.lines};
  s.signal = MakeColourSignal(mode, s.card, o);
  return s;
}

// The whole test card in `mode`, recorded at the rate of the rough-path recordings.
constexpr int kAirRate = 11025;
ColourSignal SendWhole(ColourMode mode) {
  const auto& info = ColourModeOf(mode);
  ColourSignalOptions o;
  o.sample_rate = kAirRate;
  return MakeColourSignal(mode, PatchCard(info.width, info.height), o);
}

std::string Found(const std::vector<DecodedPicture>& pics) {
  std::string s;
  for (const auto& p : pics)
    s += p.start.mode + " vis " + std::to_string(p.start.vis) + " from " + std::to_string(p.start.start_s) + " s, " +
         std::to_string(p.end.lines) + " lines; ";
  return s;
}

TEST(SstvRoughPaths, OneTransmissionOnePictureWithEveryLineThatCame) {
  struct Case {
    ColourMode mode;
    const char* condition;
    double lost_seconds;  // at the start at most: a carrier is found a block or two in
  };
  const Case cases[] = {{ColourMode::kRobot36, "flutter", 0},          {ColourMode::kMartin1, "flutter", 0},
                        {ColourMode::kPd120, "flutter", 0},            {ColourMode::kScottie1, "spread 7 Hz", 0},
                        {ColourMode::kRobot72, "spread 3 Hz", 0},      {ColourMode::kRobot36, "crashes over header", 0},
                        {ColourMode::kPd120, "crashes over header", 0}, {ColourMode::kPd120, "carrier 1100 Hz", 3},
                        {ColourMode::kMartin1, "carrier 800 Hz", 3},   {ColourMode::kRobot72, "carrier 2100 Hz", 3}};
  for (const Case& c : cases) {
    const auto& info = ColourModeOf(c.mode);
    const Sent s = Send(c.mode, 0.4);
    for (const std::uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(info.name) + ", " + c.condition + ", seed " + std::to_string(seed));
      const auto pics = DecodeSstv(Recorded(s.signal.samples, kRate, RecordingConditionNamed(c.condition), seed), kRate);
      ASSERT_EQ(pics.size(), 1u) << Found(pics);
      const DecodedPicture& p = pics[0];
      EXPECT_EQ(p.start.mode, info.name);
      ASSERT_TRUE(p.ended);
      // The signal stops 40 % in: that part is kept, and reported as that share of the picture.
      const int lost = static_cast<int>(std::ceil(c.lost_seconds / info.line_seconds)) * info.lines_per_sync;
      EXPECT_LE(p.end.lines, s.lines + info.lines_per_sync) << Found(pics);
      EXPECT_GE(p.end.lines, s.lines - info.lines_per_sync - lost) << Found(pics);
      EXPECT_NEAR(p.end.complete, static_cast<double>(p.end.lines) / info.height, 1e-9);
    }
  }
}

// Under a Doppler spread of a few hertz a PD 180 picture's own tones may read as a header whose
// first syncs are the picture's own (its syncs in the leaders faded): the picture goes on whole.
TEST(SstvRoughPaths, AHeaderReadOutOfThePictureDoesNotCutIt) {
  const auto& info = ColourModeOf(ColourMode::kPd180);
  const ColourSignal s = SendWhole(ColourMode::kPd180);
  // The whole picture: the paths' fading depends on the recording's length.
  for (const std::uint32_t seed : {219u, 338u}) {
    SCOPED_TRACE(seed);
    const auto pics = DecodeSstv(Recorded(s.samples, kAirRate, RecordingConditionNamed("spread 2 Hz"), seed), kAirRate);
    ASSERT_EQ(pics.size(), 1u) << Found(pics);
    EXPECT_EQ(pics[0].start.vis, info.vis_code);
    EXPECT_GE(pics[0].end.lines, info.height - info.lines_per_sync) << Found(pics);
  }
}

// Through flutter, and under a steady carrier that came with the recording's start (the notch
// needs a second or two to find it, and the header comes first).
// Crashes over the header hide it; the picture found from its syncs walks back to its first line
// and not past it: a lone crash in the silence before, four lines on from the last sync found,
// once began the picture there, and it never showed.
TEST(SstvRoughPaths, APictureFoundFromItsSyncsBeginsAtItsFirstLine) {
  const auto& info = ColourModeOf(ColourMode::kRobot24);
  const ColourSignal s = SendWhole(ColourMode::kRobot24);
  const auto pics = DecodeSstv(Recorded(s.samples, kAirRate, RecordingConditionNamed("crashes over header"), 134), kAirRate);
  ASSERT_EQ(pics.size(), 1u) << Found(pics);
  EXPECT_EQ(pics[0].start.mode, info.name);
  EXPECT_EQ(pics[0].end.lines, info.height) << Found(pics);
  EXPECT_NEAR(pics[0].start.start_s, s.picture_start, 0.05) << Found(pics);
}

// An Amiga AVT picture has no syncs: it is placed by the white start header after its code, whose
// 50 ms means a crash drags far below white. On these recordings it was not found at all.
TEST(SstvRoughPaths, AnAvtPictureIsFoundThroughCrashes) {
  const auto& info = ColourModeOf(ColourMode::kAvt94);
  const ColourSignal s = SendWhole(ColourMode::kAvt94);
  for (const std::uint32_t seed : {100u, 219u, 304u}) {
    SCOPED_TRACE(seed);
    const auto pics = DecodeSstv(Recorded(s.samples, kAirRate, RecordingConditionNamed("crashes"), seed), kAirRate);
    ASSERT_EQ(pics.size(), 1u) << Found(pics);
    EXPECT_EQ(pics[0].start.mode, info.name);
    EXPECT_EQ(pics[0].end.lines, info.height) << Found(pics);
  }
}

// On these recordings the PD 180 picture's first lines read as a header with a bit or two
// doubtful while its own header, read whole, still waits for its syncs: the better one stays.
TEST(SstvRoughPaths, AHeaderWaitingIsNotReplacedByAWorseOneFromItsPicture) {
  const auto& info = ColourModeOf(ColourMode::kPd180);
  const ColourSignal s = SendWhole(ColourMode::kPd180);
  for (const std::uint32_t seed : {185u, 287u, 423u}) {
    SCOPED_TRACE(seed);
    const auto pics = DecodeSstv(Recorded(s.samples, kAirRate, RecordingConditionNamed("spread 1 Hz"), seed), kAirRate);
    ASSERT_EQ(pics.size(), 1u) << Found(pics);
    EXPECT_EQ(pics[0].start.vis, info.vis_code) << Found(pics);
    EXPECT_NEAR(pics[0].start.start_s, s.vis_start, 0.02) << Found(pics);
  }
}

TEST(SstvRoughPaths, HeaderReadThroughFlutterAndUnderACarrier) {
  for (const char* condition : {"flutter", "carrier 800 Hz", "carrier 1100 Hz", "carrier 2100 Hz"})
    for (ColourMode mode : {ColourMode::kRobot36, ColourMode::kScottie1, ColourMode::kPd120}) {
      const auto& info = ColourModeOf(mode);
      SCOPED_TRACE(std::string(info.name) + ", " + condition);
      const Sent s = Send(mode, 0.1);
      int read = 0;
      for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const auto pics = DecodeSstv(Recorded(s.signal.samples, kRate, RecordingConditionNamed(condition), seed), kRate);
        read += pics.size() == 1 && pics[0].start.vis == info.vis_code;
        if (!pics.empty()) EXPECT_NEAR(pics[0].start.start_s, s.signal.vis_start, 0.02) << Found(pics);
      }
      EXPECT_GE(read, 3);
    }
}

// The carrier is found within a few seconds: from there on it costs the picture little against
// the same reception without it (left in, it costs 20 to 30 of 255).
TEST(SstvRoughPaths, ASteadyCarrierComesOutOfThePicture) {
  for (const char* condition : {"carrier 800 Hz", "carrier 1100 Hz", "carrier 2100 Hz"}) {
    SCOPED_TRACE(condition);
    const Sent s = Send(ColourMode::kPd120, 0.4);
    const RecordingCondition& with = RecordingConditionNamed(condition);
    RecordingCondition without = with;
    without.carrier_hz = 0;
    const auto a = DecodeSstv(Recorded(s.signal.samples, kRate, with, 3), kRate);
    const auto b = DecodeSstv(Recorded(s.signal.samples, kRate, without, 3), kRate);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const int from = 16;  // rows after the first 4 s
    const double error = PatchError(s.card, a[0], kMarginPx, kMarginRows, from, s.lines);
    const double own = PatchError(s.card, b[0], kMarginPx, kMarginRows, from, s.lines);
    EXPECT_LE(error, own + 1.5) << own;
  }
}

}  // namespace
}  // namespace morvik::test
