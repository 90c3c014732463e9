// The fax receive functions 1..5 on a scripted port, tick by tick: where each function starts,
// which tick each pixel is sampled in, and where the abort key takes effect.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/fax_engine.h"
#include "engine/fax_test_bench.h"
#include "support/fax_signal.h"

namespace morvik {
namespace {

using test::FaxBench;
using test::GreyHz;
using test::GreyTones;
using test::ToneSchedule;

constexpr std::uint8_t kBright = 200, kDark = 50, kSync = 5;

// The grey step the box gives for the scheduled tone in tick k.
int StepAt(const ToneSchedule& s, std::int64_t k) {
  return test::GreyStepForHz(s.HzAtTick(static_cast<double>(k) + 1.0 / 32));
}

// First tick from `from` on whose level satisfies `pred`.
std::int64_t FirstTick(const std::function<std::uint8_t(std::int64_t)>& level, std::int64_t from,
                       const std::function<bool(std::uint8_t)>& pred) {
  while (!pred(level(from))) ++from;
  return from;
}

bool IsSyncLevel(std::uint8_t l) { return l < 16; }

// Compares every PictureArea pixel of rows [first_row, 480) with the step scheduled in the tick
// the engine should sample it in: row r, pixel i at first_tick + 522 r + i.
void ExpectCrystalLockedRows(FaxBench& b, const ToneSchedule& s, std::int64_t first_tick) {
  int wrong = 0;
  for (int r = 0; r < 480; ++r)
    for (int i = 0; i < 512; ++i)
      if (b.Pixel(i, r) != StepAt(s, first_tick + 522 * r + i) && ++wrong < 5)
        ADD_FAILURE() << "row " << r << " pixel " << i;
  EXPECT_EQ(wrong, 0);
}

struct AutoStartCase {
  std::uint8_t code;
  int column_shift;  // received pixel i shows sent pixel i + shift
};

// A MORVIK recording that begins at tick 0, so the window that finds the start signal ends 488
// ticks after the signal began: the 13671-tick wait ends in phasing line 8, the sync of phasing
// line 9 starts the picture, rows 0..10 show phasing lines 9..19 and rows 11..479 picture
// lines 0..468. Crystal-locked, the first pixel is sampled 16 ticks after the first dark sample
// (6 ticks into the line); line-triggered, one tick after the sync ends.
TEST(FaxReceive, AutoStartFromTheStartSignal) {
  const test::GreyPicture card = test::DetailTestCard();
  test::MorvikSignalOptions o;
  o.lead_in_seconds = 0;
  const ToneSchedule s = test::MorvikSignal(card, o);
  const std::int64_t phasing9_sync = 9760 + 9 * 522;
  for (const AutoStartCase c : {AutoStartCase{kAutoStartCrystal, 6}, AutoStartCase{kAutoStartLine, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.code));
    FaxBench b;
    b.port.SetLevels(s.LevelsForScriptedPort());
    b.Run(c.code);
    if (c.code == kAutoStartCrystal) ExpectCrystalLockedRows(b, s, phasing9_sync + 16);
    for (int r = 0; r < 11; ++r)
      for (int i = 0; i + c.column_shift < 512; ++i) ASSERT_EQ(b.Pixel(i, r), 15) << r << " " << i;
    int wrong = 0;
    for (int r = 11; r < 480; ++r)
      for (int i = 0; i + c.column_shift < 512; ++i) wrong += b.Pixel(i, r) != card.at(i + c.column_shift, r - 11);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(b.st().fax_engine.row, 480);
    EXPECT_EQ(b.st().fax_engine.column, 128);
  }
}

// Manual start on a recording of the picture lines only. Crystal-locked, the first pixel is the
// sample 11 ticks after the first non-sync sample; line-triggered, that sync only starts the
// reception: row 0 is the next line, each row starting one tick after its own sync ends.
TEST(FaxReceive, ManualStartAtTheEndOfTheNextSync) {
  const test::GreyPicture card = test::DetailTestCard();
  test::MorvikSignalOptions o;
  o.start_and_phasing = false;
  o.lead_in_seconds = 0.1;  // 195.3 ticks: the signal starts between two ticks
  const ToneSchedule s = test::MorvikSignal(card, o);
  const auto level = s.LevelsForScriptedPort();
  const std::int64_t sync = FirstTick(level, 0, IsSyncLevel);
  const std::int64_t sync_end = FirstTick(level, sync, [](std::uint8_t l) { return !IsSyncLevel(l); });
  struct Case {
    std::uint8_t code;
    int column_shift, first_line, rows;
  };
  for (const Case c : {Case{kManualStartCrystal, 11, 0, 480}, Case{kManualStartLine, 1, 1, 479}}) {
    SCOPED_TRACE(static_cast<int>(c.code));
    FaxBench b;
    b.port.SetLevels(level);
    b.port.StopClockAt(static_cast<std::int64_t>(s.TotalTicks()));
    b.Run(c.code);
    if (c.code == kManualStartCrystal) ExpectCrystalLockedRows(b, s, sync_end + 11);
    int wrong = 0;
    for (int r = 0; r < c.rows; ++r)
      for (int i = 0; i + c.column_shift < 512; ++i)
        wrong += b.Pixel(i, r) != card.at(i + c.column_shift, r + c.first_line);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(b.st().fax_engine.start_found, 1);
  }
}

// Windows of 488 grey samples: 59..63 bright-to-dark transitions find the start signal, 58 and
// 64 start a new window. Each window begins bright and ends bright, so it holds one more rise
// than falls: only the falls count. Found, the engine waits 13671 ticks without sampling.
TEST(FaxReceive, StartSignalWindowLimits) {
  for (const int falls : {58, 59, 61, 63, 64}) {
    SCOPED_TRACE(falls);
    FaxBench b;
    b.port.SetLevels([falls](std::int64_t k) {
      const std::int64_t in_window = k % 488;
      if (in_window < 2 * falls) return in_window % 2 == 0 ? kBright : kDark;
      return kBright;
    });
    b.port.StopClockAt(2000);
    b.Run(kAutoStartCrystal);
    const bool found = falls >= 59 && falls <= 63;
    if (found) EXPECT_EQ(b.port.StrobeCount(), 488);
    else EXPECT_GT(b.port.StrobeCount(), 1900);
  }
}

// Grey step 4 (raw 103) is dark, 5 (raw 104) bright. After the wait, five dark samples and a
// bright one start the phasing-sync search again; the picture then starts 16 ticks after the
// first of six dark samples.
TEST(FaxReceive, PhasingSyncNeedsSixDarkSamples) {
  constexpr std::int64_t kWaitEnd = 488 + 13671;  // first tick after the wait
  constexpr std::int64_t kFalseStart = kWaitEnd + 100, kSyncStart = kFalseStart + 40;
  FaxBench b;
  b.port.SetLevels([](std::int64_t k) -> std::uint8_t {
    if (k < 488) return k % 8 < 4 ? kBright : kDark;  // 61 transitions
    if (k >= kFalseStart && k < kFalseStart + 5) return 103;
    if (k >= kSyncStart && k < kSyncStart + 6) return 103;
    if (k >= kSyncStart + 16) return static_cast<std::uint8_t>(128 + 16 * ((k - kSyncStart - 16) % 8));
    return 104;
  });
  b.port.StopClockAt(kSyncStart + 16 + 600);
  b.Run(kAutoStartCrystal);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(b.Pixel(i, 0), 8 + i % 8) << i;
}

// A raw level of 15 is sync, 16 is not: with "syncs" of 16 the manual start never starts.
TEST(FaxReceive, SyncIsARawLevelBelowSixteen) {
  for (const std::uint8_t sync_level : {15, 16}) {
    FaxBench b;
    b.FillPicture(9);
    b.port.SetLevels([sync_level](std::int64_t k) -> std::uint8_t { return k % 522 < 10 ? sync_level : 100; });
    b.port.StopClockAt(3000);
    b.Run(kManualStartCrystal);
    EXPECT_EQ(b.Pixel(0, 0) != 9, sync_level == 15) << int{sync_level};
  }
}

// A sync that is not heard: line-triggered, that line is not drawn and the lines below move up
// by one; crystal-locked, the rhythm goes on and nothing changes.
TEST(FaxReceive, MissingSync) {
  const test::GreyPicture card = test::FlatTestCard();
  test::MorvikSignalOptions o;
  o.start_and_phasing = false;
  o.lead_in_seconds = 0;
  const ToneSchedule s = test::MorvikSignal(card, o);
  const auto with_sync = s.LevelsForScriptedPort();
  constexpr int kLostLine = 5;
  const auto level = [&](std::int64_t k) -> std::uint8_t {
    if (k / 522 == kLostLine && k % 522 < 10) return 150;
    return with_sync(k);
  };
  FaxBench line, crystal;
  line.port.SetLevels(level);
  crystal.port.SetLevels(level);
  line.port.StopClockAt(static_cast<std::int64_t>(s.TotalTicks()));
  crystal.port.StopClockAt(static_cast<std::int64_t>(s.TotalTicks()));
  line.Run(kManualStartLine);
  crystal.Run(kManualStartCrystal);
  // Line-triggered, row 0 is line 1 (line 0's sync started the reception).
  for (int r = 0; r < 478; ++r) {
    const int sent = r + 1 < kLostLine ? r + 1 : r + 2;
    for (int i = 0; i < 511; ++i) ASSERT_EQ(line.Pixel(i, r), card.at(i + 1, sent)) << r << " " << i;
  }
  for (int r = 0; r < 480; ++r)
    for (int i = 0; i < 500; ++i) ASSERT_EQ(crystal.Pixel(i, r), card.at(i + 11, r)) << r << " " << i;
}

// An "a" pressed during the 13671-tick wait takes effect at the first poll after it, before any
// pixel is drawn; "A" and other keys are taken and dropped, and the reception runs to its end.
TEST(FaxReceive, AbortKey) {
  const ToneSchedule s = [] {
    test::MorvikSignalOptions o;
    o.lead_in_seconds = 0;
    return test::MorvikSignal(test::FlatTestCard(), o);
  }();
  {
    FaxBench b("{+5}a");
    b.FillPicture(9);
    b.port.SetLevels(s.LevelsForScriptedPort());
    b.Run(kAutoStartCrystal);
    EXPECT_NEAR(b.Ticks(), 488 + 13671, 1.0);
    EXPECT_EQ(b.Pixel(0, 0), 9);
  }
  {
    FaxBench b("{+5}A{+1}b");
    b.port.SetLevels(s.LevelsForScriptedPort());
    b.Run(kAutoStartCrystal);
    EXPECT_EQ(b.st().fax_engine.row, 480);
    EXPECT_FALSE(b.rig.platform.keyboard.Poll());
  }
  {
    // The manual-start wait records the abort in start found.
    FaxBench b("{+1}a");
    b.st().fax_engine.start_found = 1;
    b.port.SetLevels([](std::int64_t) -> std::uint8_t { return 100; });
    b.Run(kManualStartLine);
    EXPECT_EQ(b.st().fax_engine.start_found, 0);
    EXPECT_NEAR(b.Ticks(), 1953.125, 2.0);
  }
}

// Weather fax: ten white samples and a grey one start the search again; eleven start the
// picture at the next tick. Row r is taken from the line beginning at group 15625 (r / 5)
// plus 0, 2929, 5859, 8788 or 11718 ticks, one pixel every two ticks, in columns 128..615;
// columns 616..639 keep what they showed.
TEST(FaxReceive, WeatherFaxSchedule) {
  constexpr int kWhiteRunTick = 300;
  ToneSchedule s;
  s.Add(test::kBlackHz, 100);
  s.Add(test::kWhiteHz, 10);
  s.Add(GreyHz(8, GreyTones::kTableCentred), 1);
  s.Add(test::kBlackHz, kWhiteRunTick - 111);
  s.Add(test::kWhiteHz, 11);
  for (int k = 0; k < 3 * 15625; ++k) s.Add(GreyHz((5 * k + k / 1000) % 16, GreyTones::kTableCentred), 1);
  const std::int64_t first = kWhiteRunTick + 11;
  constexpr int kLineStarts[5] = {0, 2929, 5859, 8788, 11718};

  FaxBench b;
  b.FillPicture(9);
  b.display().Line(639, 0, 639, 479, 7);
  b.port.SetLevels(s.LevelsForScriptedPort());
  b.port.StopClockAt(static_cast<std::int64_t>(s.TotalTicks()));
  b.Run(kWeatherFax);
  int wrong = 0;
  for (int r = 0; r < 15; ++r) {
    const std::int64_t line = first + 15625 * (r / 5) + kLineStarts[r % 5];
    for (int i = 0; i < 488; ++i) wrong += b.Pixel(i, r) != StepAt(s, line + 2 * i);
    for (int x = 488; x < 511; ++x) ASSERT_EQ(b.Pixel(x, r), 9);
    ASSERT_EQ(b.Pixel(511, r), 7);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(b.Pixel(0, 15), 9);
}

// The abort key is polled once a group (8 s): an "a" in the first group ends the call after
// its five lines.
TEST(FaxReceive, WeatherFaxAbortAfterAGroup) {
  FaxBench b("{+1}a");
  b.FillPicture(9);
  b.port.SetLevels([](std::int64_t k) -> std::uint8_t { return k < 20 ? 250 : 100; });
  b.Run(kWeatherFax);
  EXPECT_NEAR(b.Ticks(), 11 + 15625, 2.0);
  EXPECT_NE(b.Pixel(0, 4), 9);
  EXPECT_EQ(b.Pixel(0, 5), 9);
  EXPECT_EQ(b.st().fax_engine.groups_left, 96);
}

}  // namespace
}  // namespace morvik
