// The sync conditioner on scripted estimate streams (a stand-in demodulator that hands out a
// prepared frequency per input sample): what passes unchanged, which sync readings count, and
// the flywheel through a gap in the syncs.
#include "platform/box/sync_conditioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/box/interface_box.h"

namespace morvik {
namespace {

constexpr double kRate = 8000.0;  // estimates a second
constexpr int kSyncLevel = 16;    // the engines' sync limit

class Scripted final : public Demodulator {
 public:
  explicit Scripted(std::vector<float> hz) : hz_(std::move(hz)) {}
  int Decimation() const override { return 1; }
  double DelaySamples() const override { return 0.0; }
  std::size_t Process(const float*, std::size_t count, float* hz) override {
    for (std::size_t i = 0; i < count; ++i) hz[i] = at_ < hz_.size() ? hz_[at_++] : 1500.0f;
    return count;
  }
  void Reset() override { at_ = 0; }

 private:
  std::vector<float> hz_;
  std::size_t at_ = 0;
};

// The stream through the conditioner, moved back by its lookahead so that index i is input i.
std::vector<float> Conditioned(const std::vector<float>& hz) {
  auto c = ConditionSyncs(std::make_unique<Scripted>(hz), kRate);
  const auto lookahead = static_cast<std::size_t>(std::lround(c->DelaySamples()));
  std::vector<float> in(hz.size() + lookahead, 0.0f), out(in.size() + 1);
  // In blocks of odd sizes, as the box feeds it.
  std::size_t made = 0;
  for (std::size_t at = 0; at < in.size(); at += 777)
    made += c->Process(in.data() + at, std::min<std::size_t>(777, in.size() - at), out.data() + made);
  EXPECT_EQ(made, in.size());
  return {out.begin() + static_cast<std::ptrdiff_t>(lookahead), out.begin() + static_cast<std::ptrdiff_t>(made)};
}

bool Sync(float hz) { return LevelOfHz(hz) < kSyncLevel; }

// Where the conditioned stream's syncs end: the first estimate after each run of sync levels.
std::vector<std::size_t> SyncEnds(const std::vector<float>& hz) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i < hz.size(); ++i)
    if (Sync(hz[i - 1]) && !Sync(hz[i])) ends.push_back(i);
  return ends;
}

std::size_t At(double seconds) { return static_cast<std::size_t>(std::lround(seconds * kRate)); }

// A picture of steady grey with a 9 ms 1200 Hz sync ending every `period` seconds from
// `first_end` while `syncs_until`, then none.
std::vector<float> Lines(double seconds, double first_end, double period, double syncs_until) {
  std::vector<float> hz(At(seconds), 1800.0f);
  for (double end = first_end; end < syncs_until; end += period)
    for (std::size_t i = At(end - 0.009); i < At(end); ++i) hz[i] = 1200.0f;
  return hz;
}

TEST(SyncConditioner, PassesEverythingButSyncReadingsUnchangedAfterItsLookahead) {
  auto c = ConditionSyncs(std::make_unique<Scripted>(std::vector<float>{}), kRate);
  EXPECT_EQ(c->Decimation(), 1);
  EXPECT_NEAR(c->DelaySamples(), 1.0 * kRate, 1.0);
  // Picture, silence, no tone, and a recording's NaN and infinities.
  std::vector<float> hz;
  for (int i = 0; i < 20000; ++i) hz.push_back(1500.0f + static_cast<float>((i * 37) % 800));
  hz.insert(hz.end(), 500, kNoToneHz);
  hz.insert(hz.end(), {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e30f});
  hz.insert(hz.end(), 500, 2300.0f);
  const std::vector<float> out = Conditioned(hz);
  ASSERT_EQ(out.size(), hz.size());
  for (std::size_t i = 0; i < hz.size(); ++i)
    if (!Sync(hz[i])) EXPECT_EQ(LevelOfHz(out[i]), LevelOfHz(hz[i])) << i;
}

TEST(SyncConditioner, ASyncReadingIsALevelBelowSixteenToTheLastHertz) {
  // Blips too short for a sync at frequencies about the box's edge come out as no sync level;
  // the same as steady tones of 9 ms keep the level the box gives them.
  for (float hz = 1278.0f; hz < 1282.0f; hz += 0.0625f) {
    std::vector<float> blip(At(0.5), 1500.0f), steady(At(0.5), 1500.0f);
    for (std::size_t i = At(0.1); i < At(0.1015); ++i) blip[i] = hz;
    for (std::size_t i = At(0.1); i < At(0.109); ++i) steady[i] = hz;
    EXPECT_GE(LevelOfHz(Conditioned(blip)[At(0.1)]), kSyncLevel) << hz;
    EXPECT_EQ(LevelOfHz(Conditioned(steady)[At(0.105)]), LevelOfHz(hz)) << hz;
  }
}

TEST(SyncConditioner, ASyncIsASteadyToneOfTwoAndAHalfMillisecondsOrMore) {
  std::vector<float> hz(At(2.0), 1500.0f);
  const auto put = [&](double from, double seconds, auto value) {
    for (std::size_t i = At(from); i < At(from + seconds); ++i) hz[i] = value(i);
  };
  put(0.100, 0.0015, [](std::size_t) { return 1200.0f; });  // a blip: dark picture or noise
  put(0.300, 0.009, [](std::size_t) { return 1200.0f; });   // a sync...
  put(0.3045, 0.0004, [](std::size_t) { return 1500.0f; }); // ...broken for 0.4 ms by noise
  put(0.500, 0.009, [](std::size_t i) { return i % 2 ? 700.0f : 1270.0f; });  // noise, not a tone
  put(0.700, 0.030, [](std::size_t) { return 1100.0f; });   // a VIS header bit
  put(0.900, 0.004, [](std::size_t) { return 1150.0f; });   // a short sync, mistuned
  const std::vector<float> out = Conditioned(hz);
  EXPECT_EQ(SyncEnds(out), (std::vector<std::size_t>{At(0.309), At(0.730), At(0.904)}));
  for (std::size_t i = At(0.300); i < At(0.309); ++i) EXPECT_TRUE(Sync(out[i])) << "bridged " << i;
  for (std::size_t i = At(0.100); i < At(0.1015); ++i) EXPECT_EQ(LevelOfHz(out[i]), LevelOfHz(1300.0)) << i;
}

TEST(SyncConditioner, AStartHeadersFirstReadingsGoOutNearWhiteOnlyAfterAModeHeadersStopBit) {
  // A picture timed from its start header counts near-white readings from the header's onset.
  // Dropouts and dips in the header's first 80 ms come out near white when a 30 ms sync-like
  // stop bit ends just before it; after a line's 9 ms sync, or where the "header" is mostly not
  // near white (noise), every reading passes as it came.
  struct Case {
    const char* what;
    double lead_seconds;
    double white_share;  // of the header's readings, the rest dips to 1900 Hz
    bool filled;
  };
  for (const Case c : {Case{"header after its stop bit", 0.030, 0.8, true},
                       Case{"white picture after a line sync", 0.009, 0.8, false},
                       Case{"noise after a stop bit", 0.030, 0.3, false}}) {
    std::vector<float> hz(At(2.0), 1500.0f);
    const double onset = 1.0;
    for (std::size_t i = At(onset - c.lead_seconds); i < At(onset); ++i) hz[i] = 1200.0f;
    for (std::size_t i = At(onset); i < At(onset + 0.46); ++i)
      hz[i] = (i * 37 % 100) < c.white_share * 100 ? 2300.0f : 1900.0f;
    for (std::size_t i = At(onset + 0.010); i < At(onset + 0.013); ++i) hz[i] = kNoToneHz;  // a fade's dropout
    hz[At(onset)] = 2300.0f;
    const std::vector<float> out = Conditioned(hz);
    for (std::size_t i = At(onset); i < At(onset + 0.46); ++i) {
      if (c.filled && i < At(onset + 0.08)) {
        EXPECT_GE(out[i], 2170.0f) << c.what << " " << i;
      } else if (!Sync(hz[i])) {
        EXPECT_EQ(LevelOfHz(out[i]), LevelOfHz(hz[i])) << c.what << " " << i;
      }
    }
    EXPECT_EQ(LevelOfHz(out[At(onset - 0.001)]), LevelOfHz(1200.0)) << c.what;  // the stop bit stays
  }
}

TEST(SyncConditioner, TheFlywheelReadsTheMissingSyncsOfAFadeAtTheirInstants) {
  // Syncs every 150 ms, none from 3 s to 6 s (a fade: no tone at all), then back on time.
  const double period = 0.150;
  std::vector<float> hz = Lines(12.0, 0.100, period, 12.0);
  std::fill(hz.begin() + static_cast<std::ptrdiff_t>(At(3.0)), hz.begin() + static_cast<std::ptrdiff_t>(At(6.0)),
            kNoToneHz);
  const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
  std::vector<std::size_t> sent;
  for (double end = 0.100; end < 12.0 - 0.02; end += period) sent.push_back(At(end));
  ASSERT_EQ(ends.size(), sent.size());
  for (std::size_t k = 0; k < sent.size(); ++k)
    EXPECT_LE(std::abs(static_cast<double>(ends[k]) - static_cast<double>(sent[k])), 1.0) << "line " << k;
}

TEST(SyncConditioner, OnceLockedASyncAwayFromThePeriodIsNotRead) {
  std::vector<float> hz = Lines(4.0, 0.100, 0.150, 4.0);
  for (std::size_t i = At(2.000); i < At(2.009); ++i) hz[i] = 1200.0f;  // a false one in mid-line
  const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
  for (std::size_t e : ends) EXPECT_GT(std::abs(static_cast<double>(e) - static_cast<double>(At(2.009))), 100.0);
  // Before the lock such a sync has not gone out yet when the lock is found (it holds the rhythm
  // back by five syncs, well within the lookahead), so the lock takes it back too.
  std::vector<float> early = Lines(4.0, 0.100, 0.150, 4.0);
  for (std::size_t i = At(0.470); i < At(0.479); ++i) early[i] = 1200.0f;
  const std::vector<std::size_t> early_ends = SyncEnds(Conditioned(early));
  ASSERT_GE(early_ends.size(), 8u);
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(static_cast<double>(early_ends[static_cast<std::size_t>(k)]), At(0.100 + 0.150 * k), 2.0) << k;
}

TEST(SyncConditioner, OnceLockedSyncsShortenedByTwoPathsOrLengthenedByACrashAreReadWhereTheyBelong) {
  // From 2 s every other sync comes 0.375 ms shorter at both edges (two paths of near equal
  // strength), and the one ending at 3.1 s runs on 1.5 ms under a crash. Each is read ending
  // where it was sent, not where its readings end.
  std::vector<float> hz = Lines(6.0, 0.100, 0.150, 6.0);
  int line = 0;
  for (double end = 2.050; end < 6.0; end += 0.150, ++line) {
    if (line % 2 != 0) continue;
    for (std::size_t i = At(end - 0.009); i < At(end - 0.009 + 0.000375); ++i) hz[i] = 1800.0f;
    for (std::size_t i = At(end - 0.000375); i < At(end); ++i) hz[i] = 1800.0f;
  }
  for (std::size_t i = At(3.100); i < At(3.1015); ++i) hz[i] = 1200.0f;
  const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
  std::size_t checked = 0;
  for (std::size_t e : ends) {
    if (e < At(1.0)) continue;  // the lock is in place
    const double sent = 0.100 * kRate + std::round((static_cast<double>(e) - 0.100 * kRate) / (0.150 * kRate)) * 0.150 * kRate;
    EXPECT_LE(std::abs(static_cast<double>(e) - sent), 1.0) << e;
    ++checked;
  }
  std::size_t sent = 0;
  for (double end = 0.100; end < 6.0 - 0.02; end += 0.150) sent += end >= 1.0;
  EXPECT_EQ(checked, sent);
}

TEST(SyncConditioner, TheFlywheelStopsSixSecondsAfterTheLastSyncAndANewPeriodTakesOver) {
  // A picture at 150 ms ends at 3 s; another at 277.7 ms starts at 12 s.
  std::vector<float> hz = Lines(20.0, 0.100, 0.150, 3.0);
  const std::vector<float> second = Lines(20.0, 12.0, 0.2777, 20.0);
  for (std::size_t i = At(11.5); i < hz.size(); ++i) hz[i] = second[i];
  const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
  std::size_t in_gap = 0, last_before = 0;
  for (std::size_t e : ends) {
    if (e > At(3.0) && e < At(11.9)) ++in_gap;
    if (e < At(11.9)) last_before = e;
  }
  EXPECT_LE(static_cast<double>(last_before), static_cast<double>(At(3.0 + 6.0 + 0.3)));
  EXPECT_GE(in_gap, 30u);  // the flywheel ran on for a while
  // Every sync of the second picture is read, on time.
  std::size_t found = 0;
  for (double end = 12.0; end < 19.9; end += 0.2777)
    for (std::size_t e : ends) found += std::abs(static_cast<double>(e) - end * kRate) <= 2.0;
  EXPECT_EQ(found, static_cast<std::size_t>(std::ceil((19.9 - 12.0) / 0.2777)));
}

TEST(SyncConditioner, TheNextPictureInTheSameModeTakesOverWithinThreeLines) {
  // A picture at 150 ms ends at 3 s; 2 s later (the flywheel still running) the next one starts
  // at the same period and another phase.
  std::vector<float> hz = Lines(12.0, 0.100, 0.150, 3.0);
  const std::vector<float> next = Lines(12.0, 5.0 + 0.061, 0.150, 12.0);
  for (std::size_t i = At(4.9); i < hz.size(); ++i) hz[i] = next[i];
  const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
  for (double end = 5.061 + 3 * 0.150; end < 11.9; end += 0.150) {
    std::size_t found = 0;
    for (std::size_t e : ends) found += std::abs(static_cast<double>(e) - end * kRate) <= 2.0;
    EXPECT_EQ(found, 1u) << end;
  }
  for (std::size_t e : ends)  // and no sync of the old phase among them
    if (e > At(5.5)) EXPECT_LT(std::abs(std::remainder(static_cast<double>(e) - At(5.061), 0.150 * kRate)), 10.0) << e;
}

TEST(SyncConditioner, APicturesHeaderToneGoesOutAsNoSyncButItsFirstLineSyncStays) {
  // Leader, break, leader, start bit, eight bits at 1100 (1) or 1300 Hz (0), stop bit, and the
  // first line sync straight after it, then lines every 150 ms. When a bit slot holds no bit tone
  // (here the leader's tone goes on through it) it is no header, and its tones read as before.
  const std::vector<int> bits = {1, 0, 1, 1, 0, 0, 1, 1};
  for (const bool header : {true, false}) {
    std::vector<float> hz(At(0.2), kNoToneHz);
    const auto tone = [&](double seconds, float f) { hz.insert(hz.end(), At(seconds), f); };
    tone(0.300, 1900.0f);
    tone(0.010, 1200.0f);
    tone(0.300, 1900.0f);
    tone(0.030, 1200.0f);
    for (std::size_t b = 0; b < bits.size(); ++b) tone(0.030, !header && b == 4 ? 1900.0f : bits[b] ? 1100.0f : 1300.0f);
    tone(0.030, 1200.0f);
    const double first_end = static_cast<double>(hz.size()) / kRate + 0.009;
    const std::vector<float> lines = Lines(4.0, first_end, 0.150, 4.0);
    hz.insert(hz.end(), lines.begin() + static_cast<std::ptrdiff_t>(hz.size()), lines.end());
    const std::vector<std::size_t> ends = SyncEnds(Conditioned(hz));
    ASSERT_FALSE(ends.empty());
    if (header) {
      EXPECT_NEAR(static_cast<double>(ends.front()), first_end * kRate, 2.0);
    } else {
      // The break and the start bit with the first bit; the third and fourth bits' tone lies
      // within the lookahead of the lock the lines find, which sends it out as no sync.
      EXPECT_NEAR(static_cast<double>(ends.front()), 0.51 * kRate, 2.0);
      EXPECT_EQ(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e < first_end * kRate - 2; }), 2);
    }
    std::size_t lines_read = 0;
    for (double end = first_end; end < 3.9; end += 0.150)
      lines_read += std::count_if(ends.begin(), ends.end(),
                                  [&](std::size_t e) { return std::abs(static_cast<double>(e) - end * kRate) <= 2.0; });
    EXPECT_EQ(lines_read, static_cast<std::size_t>(std::floor((3.9 - first_end) / 0.150)) + 1) << header;
  }
}

}  // namespace
}  // namespace morvik
