/*
 * Plays scripted keys into the SSTV menu and checks the text rows, pixels, palette, grey table and
 * station fields left behind. Apart from the grey-map test, a test gives a Rig its keys and
 * sometimes a clock time, starts at kEnterSstv or kSstvMenu, and lets the screens run until the
 * script ends. The checks then see whatever was showing at that moment. The 256-entry grey table
 * is shared state: the SSTV and fax sides fill the same one.
 */
#include "sstv/sstv_menu.h"

#include <gtest/gtest.h>

#include "app/station/screen_table.h"
#include "shell/startup.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

using test::RunUntilScriptEnds;

using test::TextRow;

// From level 64 the grey is (level - 64) / 3 rounded down and held at 60: 69 gives 5 / 3 = 1, 70
// gives 2, and 247 would give 61 but stays 60. Lower levels give 0.
TEST(SstvGreyMap, ThreeLevelsAGreyFromLevel64) {
  std::uint8_t t[256];
  BuildSstvGreyMap(t);
  const struct {
    int level, grey;
  } cases[] = {{0, 0}, {63, 0}, {64, 0}, {66, 0}, {67, 1}, {69, 1}, {70, 2}, {155, 30}, {244, 60}, {246, 60},
               {247, 60}, {255, 60}};
  for (const auto& c : cases) EXPECT_EQ(t[c.level], c.grey) << "level " << c.level;
  for (int g = 0; g <= 60; ++g) EXPECT_EQ(t[65 + 3 * g], g) << "middle level of grey " << g;
}

TEST(SstvMenu, DrawsTheMenuAndTheClockLine) {
  test::Rig rig("", 13 * 3600 + 7 * 60);
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  const Display& d = rig.platform.display;
  ASSERT_EQ(d.Mode(), DisplayMode::kText80x25);
  EXPECT_EQ(TextRow(d, 1), "");
  EXPECT_EQ(TextRow(d, 2), std::string(29, ' ') + "<MORVIK SSTV OPTIONS>");
  EXPECT_EQ(TextRow(d, 5), std::string(11, ' ') + "    RECEIVE FUNCTIONS               OTHER FUNCTIONS");
  EXPECT_EQ(TextRow(d, 7), std::string(11, ' ') + "Robot B&W                         <R>ecall Last Image");
  EXPECT_EQ(TextRow(d, 9), std::string(11, ' ') + "  <2> 36 Second <S>               <F>ile Convert");
  EXPECT_EQ(TextRow(d, 17), std::string(11, ' ') + "  <7> 94 Second                   <Q>uit SSTV");
  EXPECT_EQ(TextRow(d, 18), "");
  EXPECT_EQ(TextRow(d, 19), std::string(28, ' ') + "Key desired option...");
  EXPECT_EQ(TextRow(d, 23), "Time:  13:07");
  EXPECT_EQ(rig.st().last_shown_time, "13:07");
  EXPECT_EQ(rig.st().side, Side::kSstv);
}

// 99 lies above the highest grey, 60, so finding it afterwards shows that kSstvMenu left the table
// alone. That run must come first, because kEnterSstv overwrites the marker.
TEST(SstvMenu, EnteringWritesTheGreyMapAndReturningDoesNot) {
  test::Rig rig;
  std::uint8_t* table = rig.st().tables.GreyStepTable();
  std::uint8_t sstv[256];
  BuildSstvGreyMap(sstv);
  std::fill(table, table + 256, 99);
  RunUntilScriptEnds(rig.st(), Screen::kSstvMenu);
  EXPECT_EQ(table[200], 99);
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  EXPECT_TRUE(std::equal(table, table + 256, sstv));
}

TEST(SstvMenu, IgnoredKeysKeepTheMenuAndTheClockRuns) {
  // 12:00:59.5: X and Enter come two seconds later, after the minute turned.
  test::Rig rig("{+2}X{enter}{f1}", 12 * 3600 + 59.5);
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  const Display& d = rig.platform.display;
  EXPECT_EQ(TextRow(d, 2), std::string(29, ' ') + "<MORVIK SSTV OPTIONS>");
  // 12:00:59.5 plus two seconds is 12:01:01.5, so the clock row must change while the menu is
  // waiting for keys.
  EXPECT_EQ(TextRow(d, 23), "Time:  12:01");
  EXPECT_EQ(rig.st().last_shown_time, "12:01");
}

TEST(SstvMenu, ReceiveKeysNeedAnInterface) {
  // Without an interface every mode key comes straight back to the menu.
  for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "S", "s"}) {
    test::Rig rig(key);
    RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
    EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kText80x25) << key;
    // The function code stays set even though no reception follows, and s counts as S.
    EXPECT_EQ(rig.st().sstv_function, SstvFunctionForKey(key[0] == 's' ? 'S' : key[0])) << key;
  }
  EXPECT_EQ(SstvFunctionForKey('1'), 11);
  EXPECT_EQ(SstvFunctionForKey('7'), 17);
  EXPECT_EQ(SstvFunctionForKey('S'), 18);
  EXPECT_EQ(SstvFunctionForKey('8'), 0);
}

// Entering replaced the fax grey table, so quitting has to build it again as well as change the
// mode and side.
TEST(SstvMenu, QuitRestoresTheFaxSide) {
  test::Rig rig("q");
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  std::uint8_t fax[256];
  BuildFaxGreyStepTable(fax);
  const std::uint8_t* table = rig.st().tables.GreyStepTable();
  EXPECT_TRUE(std::equal(table, table + 256, fax));
  EXPECT_EQ(rig.st().side, Side::kFax);
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kFax640x480);
  EXPECT_EQ(rig.platform.display.Palette(15).r, 60);
}

TEST(GreyBars, SixteenBarsInsideADashedFrame) {
  test::Rig rig("G");
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  const Display& d = rig.platform.display;
  ASSERT_EQ(d.Mode(), DisplayMode::kFax640x480);
  // Sixteen bars of 40 pixels fill the 640 columns. Columns 1 and 38 of a bar catch a shifted
  // edge; for bar 15 the latter is x 638, just inside the frame.
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(d.Palette(k).g, 4 * k);
    EXPECT_EQ(d.GetPixel(40 * k + 1, 240), k);
    EXPECT_EQ(d.GetPixel(40 * k + 38, 240), k);
  }
  // The frame: four black pixels, then four of attribute 7, along each edge.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(d.GetPixel(x, 0), (x / 4) % 2 ? 7 : 0) << x;
  for (int y = 0; y < 16; ++y) EXPECT_EQ(d.GetPixel(639, y), (y / 4) % 2 ? 7 : 0) << y;

  test::Rig back("GX");  // any key shows the SSTV menu again
  RunUntilScriptEnds(back.st(), Screen::kEnterSstv);
  EXPECT_EQ(back.platform.display.Mode(), DisplayMode::kText80x25);
  EXPECT_EQ(TextRow(back.platform.display, 2), std::string(29, ' ') + "<MORVIK SSTV OPTIONS>");
}

}  // namespace
}  // namespace morvik
