// Generated recordings of each SSTV mode, through the real interface box into the receive
// functions; the received picture is compared with what was sent in the mode's picture columns.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/sstv_engine.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "sstv/sstv_menu.h"
#include "support/audio.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

using test::SstvReceiveModel;
using test::SstvSignal;

constexpr std::uint16_t kBase = 0x378;
constexpr std::uint8_t kUntouched = 201;

// Receives `wav` with one engine call of `code`, started `start_seconds` into the recording.
std::vector<std::uint8_t> Receive(const std::string& wav, std::uint8_t code, double start_seconds = 0) {
  test::Rig rig;
  Options options;
  options.rx_file = wav;
  auto box = CreateInterfaceBox(options, rig.platform.clock);
  rig.platform.ports.Attach(kBase, box.get());
  BuildSstvGreyMap(rig.st().tables.GreyStepTable());
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kSstv320x200);
  std::fill(d.SstvWindow(), d.SstvWindow() + 64000, kUntouched);
  rig.platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(start_seconds * 1e9));
  rig.st().request.SetFunctionCode(code);
  rig.st().request.SetPort(kBase);
  RunSstvEngine(rig.st());
  return {d.SstvWindow(), d.SstvWindow() + 64000};
}

void Report(const SstvReceiveModel& m, int rate, const test::SstvMatch& r) {
  std::printf("%-14s %5d Hz: mean grey error %.2f; %.0f%% of columns %d..%d show the sent scan (x %d..%d); "
              "row 0 follows line sync %d; latency %.2f ticks\n",
              m.name, rate, r.mean_error, 100 * r.coverage, m.first_x, m.last_x, r.sent_from_x, r.sent_to_x,
              r.first_sync, r.latency_ticks);
}

class SstvWavReception : public ::testing::TestWithParam<std::tuple<SstvReceiveModel, int>> {};

TEST_P(SstvWavReception, PictureMatchesTheOneSent) {
  const auto& [m, rate] = GetParam();
  test::TempDir dir;
  const SstvSignal s = test::MakeSstvSignal(m.mode, test::SmoothCard(), rate);
  const std::string wav = (dir / "in.wav").string();
  ASSERT_TRUE(test::WriteWav(wav, s.samples, rate));
  // Key S is pressed after the VIS header: its picture is timed from the second sync it sees.
  const auto screen = Receive(wav, m.code, m.code == kRobotBw36Free ? s.sync_ends[0] - 0.1 : 0.0);
  const test::SstvMatch r = test::MatchReceivedPicture(m, s, screen.data());
  Report(m, rate, r);
  EXPECT_LT(r.mean_error, 0.5);
  EXPECT_GT(r.coverage, 0.9);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < m.first_x || x > m.last_x) ASSERT_EQ(screen[static_cast<std::size_t>(320 * y + x)], kUntouched) << x << "," << y;
  if (m.code == kAmigaAvt94 || m.code == kRobotBw36Free)
    std::printf("%-14s %5d Hz: slant %.2f pixels per 100 lines\n", m.name, rate, SlantPer100Lines(m, s, screen.data(), r));
}

INSTANTIATE_TEST_SUITE_P(Modes, SstvWavReception,
                         ::testing::Combine(::testing::ValuesIn(test::SstvReceiveModels()), ::testing::Values(11025, 48000)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
                         });

// Key S pressed after the VIS header, with only the first three line syncs sent: the picture is
// timed from the second sync seen, and the 293-tick lines drift against the 150 ms lines.
TEST(SstvWavReception, RobotBw36FreeDecodesWithoutLaterSyncs) {
  const SstvReceiveModel& m = test::SstvReceiveModelFor(kRobotBw36Free);
  test::TempDir dir;
  for (const int rate : {11025, 48000}) {
    test::SstvSignalOptions o;
    o.syncs_kept = 3;
    const SstvSignal s = test::MakeSstvSignal(m.mode, test::SmoothCard(), rate, o);
    ASSERT_EQ(s.sync_ends.size(), 3u);
    const std::string wav = (dir / "free.wav").string();
    ASSERT_TRUE(test::WriteWav(wav, s.samples, rate));
    const double after_vis = s.sync_ends[0] - 0.1;
    const auto screen = Receive(wav, m.code, after_vis);
    const test::SstvMatch r = test::MatchReceivedPicture(m, s, screen.data());
    Report(m, rate, r);
    EXPECT_EQ(r.first_sync, 1);
    EXPECT_LT(r.mean_error, 0.5);
    EXPECT_GT(r.coverage, 0.9);
    const double slant = SlantPer100Lines(m, s, screen.data(), r);
    std::printf("%-14s %5d Hz: slant %.2f pixels per 100 lines\n", m.name, rate, slant);
    EXPECT_NEAR(slant, 100 * (293 * 512e-6 - 0.150) / 512e-6, 0.5);  // 3.125

    // The line-synced mode of the same key row loses the picture once the syncs stop.
    const auto synced = Receive(wav, kRobotBw36, after_vis);
    EXPECT_EQ(synced[320 * 199 + 200], kUntouched);
  }
}

}  // namespace
}  // namespace morvik
