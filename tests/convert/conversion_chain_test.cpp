// The operator's whole road through the program: a screen capture becomes a fax picture (main
// menu F), the fax picture an SSTV picture (SSTV menu F), and that picture is loaded and sent in
// the 36-second mode into a --tx recording, which a receiver from the test tree decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;

// Capture blocks of 80 x 60 pixels, palette index (bx + by) % 16, with intensity 4k: index k is
// fax attribute k and, summed over 2 x 2 pixels, SSTV grey 4k.
int CaptureIndex(int x, int y) { return (x / 80 + y / 60) % 16; }

TEST(ConversionChain, CaptureToFaxToSstvThenSentAndReceived) {
  test::TempDir dir;
  std::vector<std::uint8_t> raw(640 * 480), plt(728, 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) raw[y * 640 + x] = static_cast<std::uint8_t>(CaptureIndex(x, y));
  for (int k = 0; k < 16; ++k) plt[7 + 3 * k] = static_cast<std::uint8_t>(4 * k);
  test::WriteBytes("cap.raw", raw);
  test::WriteBytes("cap.plt", plt);

  const std::string keys =
      "fcap{enter}out{enter}64{enter}q{enter}"  // capture columns 64..575 -> out.480
      "sfout{enter}q{enter}"                     // SSTV menu: out.480 -> out.stv
      "lout{enter}t2"                            // load out.stv, send it in 36 seconds
      "qqq";                                     // back to the SSTV menu, main menu, quit
  const test::RunResult r = test::RunMorvik(
      {"--headless", "--tx", "out.wav", "--tx-rate", std::to_string(kRate), "--keys", keys, "W1XYZ"});
  ASSERT_EQ(r.status, 0) << r.output;

  // The fax picture: capture columns 64..575, index k as attribute k.
  const auto fax = test::ReadFaxPictureFile("out.480");
  ASSERT_EQ(fax.size(), 512u * 480u);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(fax[y * 512 + x], CaptureIndex(x + 64, y)) << x << "," << y;

  // The SSTV picture: fax lines 40..439 halved, at columns 64..319.
  const auto stv = test::ReadBytes("out.stv");
  ASSERT_EQ(stv.size(), 65542u);
  auto sstv_grey = [&](int c, int r) { return 4 * CaptureIndex(2 * c + 64, 40 + 2 * r); };
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 256; ++c) ASSERT_EQ(stv[7 + r * 320 + 64 + c], sstv_grey(c, r)) << c << "," << r;

  // What went on the air.
  int rate = 0;
  const auto audio = test::ReadAudio("out.wav", rate);
  ASSERT_EQ(rate, kRate);
  constexpr int kScanColumns = 283;  // 13 ticks of black, 256 pixels, 14 ticks of black
  const auto picture = test::DecodeBwSstv(audio, rate, kScanColumns);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->vis_code, 14);
  EXPECT_TRUE(picture->parity_ok);
  ASSERT_EQ(picture->Lines(), 240);
  // Lines in groups of six: rows 5g .. 5g + 4, the last of them twice. Pixels are compared
  // where their neighbourhood is one grey: away from block edges, from the black porches at
  // either end of the scan, and from the station label (rows 0..14).
  auto uniform = [&](int c, int r) {
    if (c < 4 || c > 251) return false;
    for (int dr = -3; dr <= 3; ++dr)
      for (int dc = -4; dc <= 4; ++dc)
        if (sstv_grey(c + dc, std::clamp(r + dr, 0, 199)) != sstv_grey(c, r)) return false;
    return true;
  };
  int compared = 0;
  double worst = 0;
  for (int line = 0; line < 240; ++line) {
    const int row = line / 6 * 5 + std::min(line % 6, 4);
    if (row < 20) continue;
    for (int c = 0; c < 256; ++c) {
      if (!uniform(c, row)) continue;
      const double want = sstv_grey(c, row) / 60.0;
      worst = std::max(worst, std::abs(picture->At(line, 13 + c) - want));
      ++compared;
    }
  }
  EXPECT_GT(compared, 20000);
  EXPECT_LT(worst, 0.02);
  std::printf("conversion chain: %d pixels compared, worst grey error %.4f\n", compared, worst);
}

}  // namespace
}  // namespace morvik
