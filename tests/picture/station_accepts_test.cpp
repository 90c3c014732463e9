// What morvik-convert writes, the station takes as its own: loaded and saved again by the
// station the files come out byte for byte the same, and loaded and sent (SSTV menu L then T,
// fax L then T) they go on the air as the pictures they hold. The program binaries run headless
// on files in a private directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kTxRate = 11025;

// Eight vertical bars, black to white, across `width` x `height`.
std::string BarsCommand(int width, int height, const std::string& file) {
  std::string c = "convert";
  for (int k = 0; k < 8; ++k)
    c += " -size " + std::to_string(width / 8) + "x" + std::to_string(height) + " xc:'gray(" +
         std::to_string(k * 255 / 7) + ")'";
  return c + " +append " + file;
}
int BarGrey255(int x, int width) { return (x * 8 / width) * 255 / 7; }

test::RunResult Convert(const std::vector<std::string>& args) { return test::RunProgram(MORVIK_CONVERT_BINARY, args); }

TEST(StationAcceptsConverted, SstvPictureSavedAndSentAsItsOwn) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(BarsCommand(256, 200, "bars.png")), 0);
  ASSERT_EQ(Convert({"bars.png", "conv.stv"}).status, 0);

  // SSTV menu: load conv, save it as own; back to the main menu and quit.
  test::RunResult r = test::RunMorvik({"--headless", "--keys", "csLconv{enter}Sown{enter}qq"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(test::ReadBytes("own.stv"), test::ReadBytes("conv.stv"));

  // Each loaded and sent in 36 seconds.
  std::vector<std::vector<float>> sent;
  for (const std::string name : {"conv", "own"}) {
    r = test::RunMorvik({"--headless", "--tx", name + ".wav", "--tx-rate", std::to_string(kTxRate), "--keys",
                         "sL" + name + "{enter}T2qqq"});
    ASSERT_EQ(r.status, 0) << r.output;
    int rate = 0;
    sent.push_back(test::ReadAudio(name + ".wav", rate));
    ASSERT_EQ(rate, kTxRate);
  }
  EXPECT_EQ(sent[0], sent[1]);

  // On the air: 240 lines of 13 ticks of black, the 256 pixels, 14 of black; rows in groups of
  // five, the fifth sent twice. Compared in the middle of each bar, below the station label.
  const auto picture = test::DecodeBwSstv(sent[0], kTxRate, 283);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->vis_code, 14);
  ASSERT_EQ(picture->Lines(), 240);
  double worst = 0;
  for (int line = 0; line < 240; ++line) {
    const int row = 5 * (line / 6) + std::min(line % 6, 4);
    if (row < 16) continue;
    for (int bar = 0; bar < 8; ++bar) {
      const int x = 32 * bar + 16;
      const double want = std::lround(BarGrey255(x, 256) * 60 / 255.0) / 60.0;
      worst = std::max(worst, std::abs(picture->At(line, 13 + x) - want));
    }
  }
  EXPECT_LT(worst, 0.02);
}

TEST(StationAcceptsConverted, FaxPictureSavedSentAndReceivedAsItsOwn) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(BarsCommand(512, 480, "bars.png")), 0);
  ASSERT_EQ(Convert({"bars.png", "conv.480"}).status, 0);
  const auto converted = test::ReadBytes("conv.480");

  // Main menu: load conv, save it as own from the display menu, quit.
  test::RunResult r = test::RunMorvik({"--headless", "--keys", "cLconv{enter}Sown{enter}qq"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(test::ReadBytes("own.480"), converted);

  std::vector<std::vector<float>> sent;
  for (const std::string name : {"conv", "own"}) {
    r = test::RunMorvik({"--headless", "--tx", name + ".wav", "--tx-rate", std::to_string(kTxRate), "--keys",
                         "L" + name + "{enter}T"});
    ASSERT_EQ(r.status, 0) << r.output;
    int rate = 0;
    sent.push_back(test::ReadAudio(name + ".wav", rate));
  }
  EXPECT_EQ(sent[0], sent[1]);

  // The station receives the sending (key 1, started by the start signal) and saves it.
  r = test::RunMorvik({"--headless", "--rx", "conv.wav", "--keys", "1Sgot{enter}qq"});
  ASSERT_EQ(r.status, 0) << r.output;
  const test::GreyPicture want = test::PictureOfFaxFile(converted);
  const test::GreyPicture got = test::PictureOfFaxFile(test::ReadBytes("got.480"));
  // Bars of 64 pixels: their middles come back as the station receives the step sent: its
  // tone 1500 + 800 a / 15 Hz read through the box and the fax grey table, which are uneven.
  int exact = 0, compared = 0;
  for (int y = 60; y < 420; ++y)
    for (int bar = 0; bar < 8; ++bar) {
      const int x = 64 * bar + 32;
      ++compared;
      exact += got.at(x, y) == test::GreyStepForHz(test::GreyHz(want.at(x, y), test::GreyTones::kNominal));
    }
  EXPECT_EQ(exact, compared);
}

}  // namespace
}  // namespace morvik
