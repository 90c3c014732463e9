// The receive-fidelity targets of the box's demodulator, on test-tree recordings made under the
// recording conditions and received through the real box and the real engines: per line-synced
// SSTV mode, on the flat areas of the picture columns it fills, at most 1 grey of 60 off clean,
// 2.5 at 20 dB and 6 at 10 dB, and with --clock-ppm set to a sound card's known clock error the
// same as clean; MORVIK fax at 20 dB with 95 % of flat-area pixels within one grey step. The
// full table over every key, condition and design is bench/fidelity's.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/fax_engine.h"
#include "engine/sstv_engine.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/reception_fidelity.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;
constexpr int kLines = 120;  // enough lines for the figures, a third of the time of a picture

const DemodulatorFactory kKept = [](double rate) { return CreateDemodulator(rate); };

class SstvTargets : public ::testing::TestWithParam<test::SstvReceiveModel> {};

TEST_P(SstvTargets, FlatAreasWithinTheTargets) {
  const test::SstvReceiveModel& m = GetParam();
  test::TempDir dir;
  test::SstvSignalOptions o;
  o.lines = m.code == kRobotBw8 ? kLines / 2 : kLines;  // RobotBw8 draws each line twice
  const test::SstvSignal clean = test::MakeSstvSignal(m.mode, test::FlatPatchCard(), kRate, o);
  const struct {
    const char* condition;
    double box_ppm;
    double most_error;
  } cases[] = {{"clean", 0, 1.0}, {"20 dB", 0, 2.5}, {"10 dB", 0, 6.0}, {"+0.1 %", 1000, 1.0}, {"-0.1 %", -1000, 1.0}};
  double clean_error = 0.0;
  for (const auto& c : cases) {
    const test::RecordingCondition& rc = test::RecordingConditionNamed(c.condition);
    const std::string wav = (dir / "in.wav").string();
    ASSERT_TRUE(test::WriteWav(wav, test::Recorded(clean.samples, kRate, rc, 7), kRate));
    const test::SstvSignal recorded = test::StretchedTimeline(clean, rc.clock_ppm);
    const auto screen = test::ReceiveSstvRecording(wav, m.code, test::SstvStartSeconds(m, recorded), c.box_ppm, kKept);
    const test::SstvFidelity f =
        test::MeasureSstvFidelity(m, test::AnchoredTimeline(m, clean, rc.clock_ppm - c.box_ppm), screen.data());
    std::printf("%-14s %-7s: flat-area error %.2f of 60 over %ld pixels, %.0f%% of the columns shown\n", m.name,
                c.condition, f.flat_error, f.flat_pixels, 100 * f.coverage);
    EXPECT_LE(f.flat_error, c.most_error) << c.condition;
    EXPECT_GT(f.flat_pixels, 5000) << c.condition;
    if (c.box_ppm == 0 && rc.snr_db == 0) clean_error = f.flat_error;
    if (c.box_ppm != 0) EXPECT_NEAR(f.flat_error, clean_error, 0.1) << c.condition << " corrected";
  }
}

std::vector<test::SstvReceiveModel> LineSyncedModes() {
  std::vector<test::SstvReceiveModel> modes;
  for (const auto& m : test::SstvReceiveModels())
    if (m.code != kAmigaAvt94 && m.code != kRobotBw36Free) modes.push_back(m);
  return modes;
}

INSTANTIATE_TEST_SUITE_P(LineSyncedModes, SstvTargets, ::testing::ValuesIn(LineSyncedModes()),
                         [](const auto& info) { return std::string(info.param.name); });

// Auto start and manual start, crystal-locked and line-triggered, at 20 dB.
TEST(FaxTargets, MorvikAtTwentyDecibelsKeepsFlatAreasWithinOneGreyStep) {
  test::TempDir dir;
  const test::GreyPicture card = test::FlatTestCard();
  for (const std::uint8_t code : {kAutoStartCrystal, kAutoStartLine, kManualStartCrystal, kManualStartLine}) {
    const test::FaxRecording fax = test::MakeFaxRecording(code, card);
    const std::string wav = (dir / "in.wav").string();
    ASSERT_TRUE(test::WriteWav(wav, test::Recorded(fax.sent.Render(kRate), kRate, test::RecordingConditionNamed("20 dB"), 3),
                               kRate));
    const auto picture = test::ReceiveFaxRecording(wav, code, 0.0, kKept);
    const test::FaxFidelity f = test::MeasureFaxFidelity(code, picture, fax.sent, fax.first_tick);
    std::printf("fax key %d at 20 dB: %.1f%% of %ld flat-area pixels within one grey step, %d rows\n", code,
                100 * f.within_one_step, f.flat_pixels, f.rows);
    EXPECT_GE(f.within_one_step, 0.95) << "key " << int{code};
    EXPECT_GE(f.rows, 479) << "key " << int{code};  // manual line-triggered starts with line 1
  }
}

}  // namespace
}  // namespace morvik
