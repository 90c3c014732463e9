#include "sstv/display_loop.h"

#include <gtest/gtest.h>

#include "app/station/screen_table.h"
#include "shell/screen.h"
#include "sstv/sstv_store.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

using test::RunUntilScriptEnds;

TEST(ContrastStretch, GainAndLevels) {
  EXPECT_EQ(ContrastGain(0, 64), 0.984375f);
  EXPECT_EQ(static_cast<double>(ContrastGain(0, 60)), 1.0499999523162842);
  EXPECT_EQ(ContrastGain(10, 50), 1.575f);
  const struct {
    int b, w, v, out;
  } cases[] = {
      {0, 64, 63, 62}, {0, 64, 0, 0},   {0, 64, 32, 31},                                    // gain 0.984375
      {0, 63, 0, 0},   {0, 63, 37, 37}, {0, 63, 63, 63},                                    // identity
      {0, 60, 59, 61}, {0, 60, 60, 62}, {0, 60, 61, 63}, {0, 60, 63, 63},                   // rounded gain
      {10, 50, 0, 0},  {10, 50, 10, 0}, {10, 50, 30, 31}, {10, 50, 50, 63}, {10, 50, 60, 63},
      {0, 60, 200, 63}, {0, 64, 255, 63}, {30, 31, 255, 63},                                // above 63
  };
  for (const auto& c : cases)
    EXPECT_EQ(StretchLevel(static_cast<std::uint8_t>(c.v), c.b, ContrastGain(c.b, c.w)), c.out)
        << "b " << c.b << " w " << c.w << " v " << c.v;
}

// A picture with every level 0..63 and a few stray values above, everywhere on the screen.
void DrawLevels(Station& st) {
  PrepareSstvScreen(st);
  std::uint8_t* w = st.platform.display.SstvWindow();
  for (int i = 0; i < 64000; ++i) w[i] = static_cast<std::uint8_t>(i % 67);
}

struct StretchCase {
  const char* keys;  // after C
  int b, w;          // levels the stretch should use; w <= b: picture unchanged
};

TEST(ContrastAdjustment, KeysSetTheBlackAndWhitePoints) {
  const StretchCase cases[] = {
      {"BW", 0, 64},                       // B at 110 puts the cursor at 430
      {"B----W", 0, 60},                   // 430 -> 410
      {"++++++++++B--------------W", 10, 50},
      {"B---------------------------------------------------------------------W", 0, 0},  // - stops at 110
      {"+++++W", 0, 5},                    // W before any B: black at level 0
      {"W", 0, 0},                         // W on the black point: no stretch
      {"++++B+++++BW", 4, 64},             // a second B is ignored
      {"+x{enter}+W", 0, 2},               // other keys do nothing
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::Rig rig(std::string("C") + c.keys);
    DrawLevels(rig.st());
    std::vector<std::uint8_t> before(rig.platform.display.SstvWindow(), rig.platform.display.SstvWindow() + 65535);
    RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
    const Display& d = rig.platform.display;
    ASSERT_EQ(d.Mode(), DisplayMode::kSstv320x200) << c.keys;
    EXPECT_EQ(rig.platform.process.BellCount(), 3) << c.keys;
    const float gain = ContrastGain(c.b, c.w);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t v = before[320 * y + x];
        const std::uint8_t want = (x < 37 || c.w <= c.b) ? v : StretchLevel(v, c.b, gain);
        ASSERT_EQ(d.GetPixel(x, y), want) << c.keys << " at " << x << "," << y;
      }
    // temp.stv keeps the picture as it was before the stretch.
    const auto temp = test::ReadBytes(dir / kTempStvFile);
    ASSERT_EQ(temp.size(), kSstvFileBytes);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), temp.begin() + 7)) << c.keys;
  }
}

TEST(ContrastAdjustment, HistogramScreen) {
  test::TempDir dir;
  test::Rig rig("C");  // the script ends at the histogram's key wait
  PrepareSstvScreen(rig.st());
  std::uint8_t* w = rig.platform.display.SstvWindow();
  std::fill(w, w + 64000, 0);
  for (int y = 0; y < 200; ++y) w[320 * y + 100] = 5;      // 200 pixels: a bar of 10
  for (int y = 0; y < 19; ++y) w[320 * y + 200] = 6;       // 19 pixels: length 0
  for (int y = 0; y < 200; ++y) w[320 * y + 40] = 7;       // column 40 is not counted
  for (int y = 0; y < 200; ++y) w[320 * y + 60] = 99;      // no counter above 63
  RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
  const Display& d = rig.platform.display;
  ASSERT_EQ(d.Mode(), DisplayMode::kFax640x480);
  const auto column = [&](int x) {
    int n = 0;
    for (int y = 11; y < 480; ++y) n += d.GetPixel(x, y) != 0;
    return n;
  };
  EXPECT_EQ(column(110), 469);  // level 0: 53,600 pixels, limited to 469
  EXPECT_EQ(column(135), 10);
  EXPECT_EQ(column(140), 0);
  EXPECT_EQ(column(145), 0);
  for (int x = 110; x <= 430; ++x) ASSERT_EQ(d.GetPixel(x, 10), 15) << x;  // baseline
  for (int y = 5; y < 10; ++y) EXPECT_EQ(d.GetPixel(110, y), 15);          // cursor at level 0
  EXPECT_EQ(d.GetPixel(111, 9), 0);
}

TEST(ContrastAdjustment, CursorStopsAtBothEnds) {
  test::TempDir dir;
  test::Rig rig("C-" + std::string(70, '+'));
  PrepareSstvScreen(rig.st());
  RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
  const Display& d = rig.platform.display;
  for (int y = 5; y < 10; ++y) {
    EXPECT_EQ(d.GetPixel(430, y), 15);
    EXPECT_EQ(d.GetPixel(425, y), 0);
    EXPECT_EQ(d.GetPixel(110, y), 0);
  }
}

TEST(ContrastAdjustment, QuitLeavesThePictureAsItWas) {
  test::TempDir dir;
  test::Rig rig("C++BQR");  // Q on the histogram screen, then R from the SSTV menu
  DrawLevels(rig.st());
  std::vector<std::uint8_t> before(rig.platform.display.SstvWindow(), rig.platform.display.SstvWindow() + 65535);
  rig.st().side = Side::kSstv;
  RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
  const std::uint8_t* w = rig.platform.display.SstvWindow();
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kSstv320x200);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w));
}

TEST(SstvDisplayLoop, QuitAndSaveHandOnTheWorkingCopy) {
  test::TempDir dir;
  {
    test::Rig rig("xQ");  // x is ignored
    DrawLevels(rig.st());
    rig.st().side = Side::kSstv;
    RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
    const auto temp = test::ReadBytes(dir / kTempStvFile);
    ASSERT_EQ(temp.size(), kSstvFileBytes);
    EXPECT_EQ(temp[7 + 66], 66);
    EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kText80x25);
  }
  {
    // A stretch stays on the screen only; the next Q writes it.
    test::Rig rig("CBWQ");
    DrawLevels(rig.st());
    rig.st().side = Side::kSstv;
    RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
    const auto temp = test::ReadBytes(dir / kTempStvFile);
    EXPECT_EQ(temp[7 + 63], 62);
    EXPECT_EQ(temp[7 + 66], 63);
  }
}

}  // namespace
}  // namespace morvik
