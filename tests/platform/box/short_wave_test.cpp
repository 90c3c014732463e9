// The box on short-wave signals, through the real box and the real engines on test-tree
// recordings: a fade costs no lines, a false sync tears no row, static crashes and the ITU
// "moderate" channel leave the rows in place, a carrier in the band is notched out, key S takes
// its one sync where the lock puts it, the Amiga picture keeps its header's onset; and the same recordings with --sync plain show
// what the conditioner changes. The full table over every key and condition is bench/short_wave's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/fax_engine.h"
#include "engine/sstv_engine.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/reception_fidelity.h"
#include "support/row_placement.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;
const DemodulatorFactory kKept = [](double rate) { return CreateDemodulator(rate); };

struct Placed {
  test::RowPlacement qualified, plain;
};

// The recording received with the sync reading qualified and plain, its rows placed against
// the clean recording's placement.
Placed Receive(const test::SstvReceiveModel& m, const test::SstvSignal& clean, const std::vector<float>& recorded) {
  test::TempDir dir;
  const std::string wav = (dir / "in.wav").string();
  EXPECT_TRUE(test::WriteWav(wav, clean.samples, kRate));
  const double start = test::SstvStartSeconds(m, clean);
  const auto clean_screen = test::ReceiveSstvRecording(wav, m.code, start, 0.0, kKept, SyncReading::kPlain);
  const test::SstvMatch at = test::MeasureSstvFidelity(m, clean, clean_screen.data()).match;
  EXPECT_TRUE(test::WriteWav(wav, recorded, kRate));
  Placed p;
  for (const SyncReading sync : {SyncReading::kQualified, SyncReading::kPlain}) {
    const auto screen = test::ReceiveSstvRecording(wav, m.code, start, 0.0, kKept, sync);
    (sync == SyncReading::kPlain ? p.plain : p.qualified) = test::PlaceRows(m, clean, screen.data(), at);
  }
  std::printf("%s: qualified %d lines lost, %.0f%% of %d rows in place; plain %d lost, %.0f%% in place\n", m.name,
              p.qualified.lines_lost, 100 * p.qualified.InPlace(), p.qualified.rows, p.plain.lines_lost,
              100 * p.plain.InPlace());
  return p;
}

TEST(ShortWave, AThreeSecondFadeCostsARobot36PictureNoLines) {
  const auto& m = test::SstvReceiveModelFor(kRobotColour36);
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate);
  const Placed p = Receive(m, clean, test::Recorded(clean.samples, kRate, test::RecordingConditionNamed("fade 3 s"), 3));
  EXPECT_LE(p.qualified.lines_lost, 2);
  EXPECT_GE(p.qualified.InPlace(), 0.8);  // the rows of the fade itself show noise
  EXPECT_GE(p.plain.lines_lost, 10);      // each sync lost in the fade was a line lost
}

TEST(ShortWave, BrokenAndMissingSyncsTearNoRow) {
  // Robot 36, every fifth line from the tenth: either the sync is broken 4.5 ms before its end
  // by 0.4 ms of black (read plain, the sync ends there and the row starts early), or the sync
  // is missing and 3 ms of 1200 Hz sit in the middle of the line before (read plain, the row
  // starts there, in mid-line).
  const auto& m = test::SstvReceiveModelFor(kRobotColour36);
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate);
  std::vector<float> recorded = clean.samples;
  const auto put = [&](double from, double seconds, double hz) {
    for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>((from + seconds) * kRate); ++i)
      recorded[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
  };
  for (std::size_t k = 10; k < clean.sync_ends.size(); k += 5) {
    const double end = clean.sync_ends[k];
    if (k % 10 == 0) {
      put(end - 0.0049, 0.0004, 1500.0);
    } else {
      put(end - 0.009, 0.009, 1500.0);
      put(end - 0.080, 0.003, 1200.0);
    }
  }
  test::AddWhiteNoise(recorded, kRate, 25.0, 5);
  const Placed p = Receive(m, clean, recorded);
  EXPECT_EQ(p.qualified.lines_lost, 0);
  EXPECT_GE(p.qualified.InPlace(), 0.97);
  EXPECT_LE(p.plain.InPlace(), 0.9);
}

TEST(ShortWave, StaticCrashesAndTheModerateChannelLeaveTheRowsInPlace) {
  const auto& m = test::SstvReceiveModelFor(kScottie1);
  test::SstvSignalOptions o;
  o.lines = 120;  // enough rows for the figures, half the time of a picture
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate, o);
  for (const char* condition : {"crashes", "moderate"}) {
    const Placed p = Receive(m, clean, test::Recorded(clean.samples, kRate, test::RecordingConditionNamed(condition), 8));
    EXPECT_EQ(p.qualified.lines_lost, 0) << condition;
    EXPECT_GE(p.qualified.InPlace(), 0.92) << condition;  // 97 and 94 % today
    EXPECT_GE(p.qualified.InPlace(), p.plain.InPlace()) << condition;
  }
}

TEST(ShortWave, ACarrierInThePictureBandIsNotchedOut) {
  // A neighbour's carrier 10 dB under a Robot 36 picture, at the sync's neighbour 1100 Hz and in
  // the picture's band at 2100 Hz: it beats with the sync and the picture's tones, moving every
  // sync's end and tearing the rows read plain; notched out, the rows stand where they belong.
  const auto& m = test::SstvReceiveModelFor(kRobotColour36);
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate);
  const double power = test::SignalPower(clean.samples, kRate);
  for (const double hz : {1100.0, 2100.0}) {
    std::vector<float> recorded = clean.samples;
    test::AddCarrier(recorded, kRate, power, hz, -10.0);
    test::AddWhiteNoise(recorded, kRate, 20.0, power, 4);
    const Placed p = Receive(m, clean, recorded);
    EXPECT_EQ(p.qualified.lines_lost, 0) << hz;
    EXPECT_GE(p.qualified.InPlace(), 0.95) << hz;
  }
}

TEST(ShortWave, KeySTakesItsOneSyncWhereTheLockPutsIt) {
  // Key S times its whole picture from its second sync. Under flutter that sync's end came
  // torn in this recording and the picture started in mid-line (none of its rows in place when
  // the box held its readings back 12 ms); the lock found on the syncs after it now sends it
  // out where its line puts it.
  const auto& m = test::SstvReceiveModelFor(kRobotBw36Free);
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate);
  const Placed p = Receive(m, clean, test::Recorded(clean.samples, kRate, test::RecordingConditionNamed("flutter"), 7));
  EXPECT_EQ(p.qualified.lines_lost, 0);
  EXPECT_GE(p.qualified.InPlace(), 0.95);
}

TEST(ShortWave, TheAmigaPictureUnderFlutterIsTimedFromItsHeadersOnset) {
  // The Amiga AVT picture has no line syncs: it is timed from the first 120 near-white samples of
  // its start header. Flutter broke that run in this recording and the picture came a run late
  // (none of its rows in place read plain); the header's fill keeps it whole from its onset.
  const auto& m = test::SstvReceiveModelFor(kAmigaAvt94);
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate);
  const Placed p = Receive(m, clean, test::Recorded(clean.samples, kRate, test::RecordingConditionNamed("flutter"), 1));
  EXPECT_GE(p.qualified.InPlace(), 0.95);
  EXPECT_LE(p.plain.InPlace(), 0.05);
}

TEST(ShortWave, ALineTriggeredFaxKeepsItsLinesThroughAFade) {
  const test::FaxRecording fax = test::MakeFaxRecording(kManualStartLine, test::FlatTestCard());
  test::TempDir dir;
  const std::string wav = (dir / "fax.wav").string();
  ASSERT_TRUE(test::WriteWav(
      wav, test::Recorded(fax.sent.Render(kRate), kRate, test::RecordingConditionNamed("fade 3 s"), 2), kRate));
  test::FaxFidelity f[2];
  for (const SyncReading sync : {SyncReading::kQualified, SyncReading::kPlain}) {
    const auto picture = test::ReceiveFaxRecording(wav, kManualStartLine, 0.0, kKept, sync);
    f[sync == SyncReading::kPlain] = test::MeasureFaxFidelity(kManualStartLine, picture, fax.sent, fax.first_tick);
  }
  std::printf("line-triggered fax through a 3 s fade: qualified %d rows skipped, %.1f%% within a step; plain %d "
              "skipped\n",
              f[0].rows_skipped, 100 * f[0].within_one_step, f[1].rows_skipped);
  EXPECT_LE(f[0].rows_skipped, 1);
  EXPECT_GE(f[0].within_one_step, 0.9);
  EXPECT_GE(f[1].rows_skipped, 3);
}

}  // namespace
}  // namespace morvik
