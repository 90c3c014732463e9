// Recordings that hold what no sound card makes: a float recording may carry any value,
// infinities and NaN included. The box reads such stretches as some level in 0..255, the
// reception ends, and the picture after the stretch comes through.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>

#include "app/station/screen_table.h"
#include "engine/sstv_engine.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "shell/screen.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_reception.h"
#include "support/sstv_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr int kRate = 11025;

TEST(CorruptAudio, EveryEstimateGivesALevel) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double hz;
    int level;
  } cases[] = {{std::nan(""), 65}, {-kInf, 65}, {-1e300, 65}, {0.0, 65}, {1500.0, 65},
               {2300.0, 245},      {1e300, 255}, {kInf, 255}};
  for (const auto& c : cases) EXPECT_EQ(LevelOfHz(c.hz), c.level) << c.hz;
}

bool WriteFloatWav(const std::string& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

// Key 2 (Robot B/W 36) on the recording, through the real box; the SstvScreen it leaves.
std::vector<std::uint8_t> Receive(const std::string& wav) {
  test::Rig rig;
  Options options;
  options.rx_file = wav;
  const auto box = CreateInterfaceBox(options, rig.platform.clock);
  rig.platform.ports.Attach(kBase, box.get());
  Station& st = rig.st();
  st.interface_port = kBase;
  st.side = Side::kSstv;
  BuildSstvGreyMap(st.tables.GreyStepTable());
  st.sstv_function = kRobotBw36;
  try {
    RunScreens(st, Screen::kSstvReception);
  } catch (const ProgramExit&) {
  }
  const std::uint8_t* w = rig.platform.display.SstvWindow();
  return std::vector<std::uint8_t>(w, w + 64000);
}

TEST(CorruptAudio, PictureAfterAStretchOfImpossibleSamples) {
  test::TempDir dir;
  const test::SstvSignal s = test::MakeSstvSignal(test::SstvMode::kRobotBw36, test::SmoothCard(), kRate);
  ASSERT_TRUE(WriteFloatWav("clean.wav", s.samples));
  const auto clean = Receive("clean.wav");

  // 0.1 s of huge values, infinities and NaN over the middle of line 40.
  std::vector<float> corrupt = s.samples;
  const auto from = static_cast<std::size_t>((s.sync_ends[40] + 0.02) * kRate);
  const float impossible[] = {3e30f, -3e30f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::nanf("")};
  for (std::size_t i = 0; i < kRate / 10; ++i) corrupt[from + i] = impossible[i % std::size(impossible)];
  ASSERT_TRUE(WriteFloatWav("corrupt.wav", corrupt));
  const auto received = Receive("corrupt.wav");

  // From line 60 on the two receptions agree, but for a line or two gained or lost where the
  // stretch passed for a sync or hid one.
  double best = 1e9;
  for (int shift = -2; shift <= 2; ++shift) {
    double error = 0;
    int pixels = 0;
    for (int y = 60; y < 195; ++y)
      for (int x = 37; x < 320; ++x, ++pixels) error += std::abs(received[320 * (y + shift) + x] - clean[320 * y + x]);
    best = std::min(best, error / pixels);
  }
  EXPECT_LT(best, 0.5);
}

}  // namespace
}  // namespace morvik
