// The operator's fax flows, headless through the program binary with recordings on disk:
// receive and save, load and send into a WAV (received again through the box), and a weather
// fax aborted part way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/fax_engine.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "shell/startup.h"
#include "support/audio.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

bool NoWorkingFiles() {
  for (const char* name : {"1.bin", "2.bin", "3.bin", "4.bin", "r.1", "r.2", "r.3", "r.4"})
    if (fs::exists(name)) return false;
  return true;
}

// Key 1 (auto start, crystal-locked), S under a name, Q to the main menu, Q to quit.
TEST(FaxFlow, ReceiveWithAutoStartAndSave) {
  test::TempDir dir;
  const test::GreyPicture card = test::WedgeTestCard();
  ASSERT_TRUE(test::MorvikSignal(card).WriteWav("pic.wav", 11025));
  const test::RunResult r = test::RunMorvik({"--headless", "--rx", "pic.wav", "--keys", "1Sname{enter}qq"});
  EXPECT_EQ(r.status, 0) << r.output;
  const auto file = test::ReadBytes("name.480");
  ASSERT_EQ(file.size(), 131072u);
  // Rows 11..479 hold picture lines 0..468, each from its sixth pixel on.
  const test::GreyPicture got = test::PictureOfFaxFile(file);
  test::PictureMatch m;
  for (int y = 11; y < 480; ++y)
    for (int x = 0; x < 506; ++x) m.Add(got.at(x, y), card.at(x + 6, y - 11));
  EXPECT_GE(m.ExactFraction(), 0.98);
  EXPECT_LT(m.MeanAbsError(), 0.1);
  EXPECT_TRUE(NoWorkingFiles());  // the strip files deleted by the save, r.1..r.4 by the quit
}

// The grey step that sent attribute a comes back as through the box: its tone 4a + 89, at
// 1500 + a x 800 / 15 Hz, is level 65 + 12a, which the fax table maps unevenly.
int LoopbackStep(int attribute) { return test::GreyStepForHz(test::GreyHz(attribute, test::GreyTones::kNominal)); }

// L loads a picture file written from the layout, T sends it into a WAV file; the WAV holds
// the 271272 ticks of the transmission, and key 3 started during the last phasing line
// receives it as sent, through the box's grey mapping.
TEST(FaxFlow, LoadAndSendThenReceiveWithManualStart) {
  test::TempDir dir;
  const test::GreyPicture card = test::WedgeTestCard();
  test::WriteBytes("card.480", test::FaxPictureFileBytes(card));
  const test::RunResult r = test::RunMorvik({"--headless", "--tx", "out.wav", "--keys", "Lcard{enter}T"});
  EXPECT_EQ(r.status, 0) << r.output;
  int rate = 0;
  const std::vector<float> audio = test::ReadAudio("out.wav", rate);
  ASSERT_EQ(rate, 48000);
  const double ticks = static_cast<double>(audio.size()) / rate / test::kTickSeconds;
  std::printf("sent WAV: %.3f s, %.2f ticks\n", static_cast<double>(audio.size()) / rate, ticks);
  EXPECT_NEAR(ticks, 271272, 1.0);
  // Lead-in of 512 ticks of silence (data register 00h), then the start signal's white.
  EXPECT_LT(std::abs(audio[static_cast<std::size_t>(0.2 * rate)]), 1e-3);
  EXPECT_NEAR(test::MeasureFrequency(audio, rate, 512 * test::kTickSeconds + 0.0005, 0.001), 2300, 30);

  test::Rig rig;
  Options options;
  options.rx_file = "out.wav";
  auto box = CreateInterfaceBox(options, rig.platform.clock);
  rig.platform.ports.Attach(0x378, box.get());
  SetUpFaxDisplay(rig.st());
  const double last_phasing_white = 512 + 9760 + 19 * 522 + 10 + 256;
  rig.platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(last_phasing_white * 512'000));
  rig.st().request.SetFunctionCode(kManualStartCrystal);
  rig.st().request.SetPort(0x378);
  RunFaxEngine(rig.st());
  test::PictureMatch m;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 501; ++x) m.Add(rig.platform.display.GetPixel(128 + x, y), LoopbackStep(card.at(x + 11, y)));
  std::printf("sent and received with key 3: %.2f%% of %ld pixels exact, mean error %.3f grey steps\n",
              100 * m.ExactFraction(), m.pixels, m.MeanAbsError());
  EXPECT_GE(m.ExactFraction(), 0.98);
  EXPECT_LT(m.MeanAbsError(), 0.1);
  EXPECT_TRUE(NoWorkingFiles());
}

// Key 5 on a weather-fax recording, "a" typed 20 s later: the abort is taken at the end of the
// second group, and the display menu shows its ten rows over the frame's black, which stays
// below them and right of column 615.
TEST(FaxFlow, WeatherFaxAbortShowsThePartialPicture) {
  test::TempDir dir;
  const test::GreyPicture card(488, 60, [](int x, int) { return 8 + x / 61; });
  test::WeatherFaxOptions o;
  o.phasing_lines = 20;
  ASSERT_TRUE(test::WeatherFaxSignal(card, o).WriteWav("wefax.wav", 11025));
  const test::RunResult r =
      test::RunMorvik({"--headless", "--rx", "wefax.wav", "--keys", "5{+20}a", "--snapshot", "shot.png"});
  EXPECT_EQ(r.status, 0) << r.output;
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadPng("shot.png", w, h, rgb));
  ASSERT_EQ(w, 640);
  const auto attribute = [&](int x, int y) {
    return static_cast<int>(std::lround(rgb[3 * (static_cast<std::size_t>(y) * w + x)] * 63.0 / 255 / 4));
  };
  // Row r is received line 16 (r / 5) + 3 (r % 5) from the first phasing line: rows 0..6 are
  // phasing lines (a white pulse, then black), rows 7..9 picture lines 2, 5 and 8, each pixel
  // i taken 11 + 2i ticks into its line.
  for (int y = 0; y < 7; ++y) {
    EXPECT_EQ(attribute(128 + 2, y), 15) << y;
    EXPECT_EQ(attribute(128 + 300, y), 0) << y;
  }
  for (int y = 7; y < 10; ++y) EXPECT_EQ(attribute(128 + 300, y), card.at(305, 0)) << y;
  for (int y = 10; y < 479; ++y) {
    ASSERT_EQ(attribute(128 + 300, y), 0) << y;
    ASSERT_EQ(attribute(639, y), 7) << y;
  }
  for (int y = 1; y < 10; ++y)
    for (int x = 616; x < 639; ++x) ASSERT_EQ(attribute(x, y), 0) << x << "," << y;
}

}  // namespace
}  // namespace morvik
