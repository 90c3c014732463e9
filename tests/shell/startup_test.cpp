#include "shell/startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/screen/font.h"
#include "shell/main_menu.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

TEST(StationText, RulesOfTheCommandLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "MORVIK"},
               {"   ", "MORVIK"},
               {"  w1xyz/p 73!", "W1XYZ/P 73!"},  // digits and signs stay
               {"ab ", "AB "},                   // trailing blanks stay
               {"Grid fn42", "GRID FN42"},
               {"\xe9t\xe9", "\xe9T\xe9"}};      // only a..z change
  for (const auto& c : cases) EXPECT_EQ(MakeStationText(c.in), c.out) << '"' << c.in << '"';
}

TEST(GreyStepTable, FaxForm) {
  std::uint8_t t[256];
  for (auto& v : t) v = 99;
  BuildFaxGreyStepTable(t);
  // Below 72 black; 8 levels a step up to 127; 16 levels a step from 128.
  const struct {
    int first, last, step;
  } ranges[] = {{0, 71, 0},     {72, 79, 1},    {80, 87, 2},    {88, 95, 3},    {96, 103, 4},   {104, 111, 5},
                {112, 119, 6},  {120, 127, 7},  {128, 143, 8},  {144, 159, 9},  {160, 175, 10}, {176, 191, 11},
                {192, 207, 12}, {208, 223, 13}, {224, 239, 14}, {240, 255, 15}};
  for (const auto& r : ranges)
    for (int level = r.first; level <= r.last; ++level) EXPECT_EQ(t[level], r.step) << "level " << level;
}

// The StationLabel a text must give: pixel (x, y) of the label is ink when the font's glyph of
// character x / 8 has bit x mod 8 set in its row y (rows 0..14 of the 16).
std::vector<std::uint8_t> ExpectedLabel(const std::string& text) {
  std::vector<std::uint8_t> label;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 59; ++x) {
      const auto c = static_cast<unsigned char>(static_cast<std::size_t>(x / 8) < text.size() ? text[x / 8] : ' ');
      label.push_back((kFont8x16[c][y] & (0x80 >> (x % 8))) ? 60 : 0);
    }
  return label;
}

std::vector<std::uint8_t> LabelOf(const std::string& station_text) {
  test::Rig rig;
  rig.st().station_text = station_text;
  CaptureStationLabel(rig.st());
  const std::uint8_t* label = rig.st().tables.StationLabel();
  return std::vector<std::uint8_t>(label, label + DisplayTables::kStationLabelBytes);
}

// A shift of one pixel row or column, a 16th row, or an attribute other than 0/60 shows up here.
TEST(StationLabel, IsTheFirstFifteenRowsAndFiftyNineColumnsTheFontDrew) {
  for (const std::string text : {"W1XYZ", "MORVIK", "ABCDEFGM", "_|_|_|_|", "\xc4\xd6\xdc"}) {
    EXPECT_EQ(LabelOf(text), ExpectedLabel(text)) << text;
  }
  // Seven characters and three pixel columns of the eighth reach the label; the rest does not.
  EXPECT_EQ(LabelOf("ABCDEFGMNOP"), LabelOf("ABCDEFGM"));
  EXPECT_NE(LabelOf("ABCDEFGM"), LabelOf("ABCDEFG"));
}

TEST(StartUp, BuildsTheTablesAndTheGreyPaletteAndShowsTheMainMenu) {
  test::Rig rig("c");  // no interface: the probe's error screen, key C continues
  rig.st().tables.bytes.fill(0);
  const Screen next = StartUp(rig.st(), "  de w1xyz");
  EXPECT_EQ(next, Screen::kMainMenu);
  EXPECT_EQ(rig.st().station_text, "DE W1XYZ");
  EXPECT_EQ(rig.st().interface_port, 0);
  const DisplayTables& tables = rig.st().tables;
  std::uint8_t fax[256];
  BuildFaxGreyStepTable(fax);
  EXPECT_TRUE(std::equal(fax, fax + 256, tables.GreyStepTable()));
  for (std::size_t i = 0x100; i < 0x200; ++i) ASSERT_EQ(tables.bytes[i], 0) << "offset " << i;  // never written
  const auto label = ExpectedLabel("DE W1XYZ");
  EXPECT_TRUE(std::equal(label.begin(), label.end(), tables.bytes.begin() + 0x200));
  EXPECT_EQ(DisplayTables::kStationLabelOffset + DisplayTables::kStationLabelBytes, 0x575u);

  const Display& d = rig.platform.display;
  EXPECT_EQ(d.Mode(), DisplayMode::kFax640x480);
  for (int k = 0; k < 16; ++k) {
    const Rgb6 c = d.Palette(k);
    EXPECT_TRUE(c.r == 4 * k && c.g == 4 * k && c.b == 4 * k) << "attribute " << k;
  }
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(d.GetPixel(x, y), 0);  // cleared
}

TEST(StartUp, EmptyCommandLineGivesTheMorvikLabel) {
  test::Rig rig("c");
  StartUp(rig.st(), "");
  const auto label = ExpectedLabel("MORVIK");
  EXPECT_TRUE(std::equal(label.begin(), label.end(), rig.st().tables.StationLabel()));
}

TEST(SetUpFaxDisplay, PutsTheFaxFormBackAfterTheSstvSide) {
  test::Rig rig;
  Station& st = rig.st();
  SetUpFaxDisplay(st);
  const std::vector<std::uint8_t> start(st.tables.GreyStepTable(), st.tables.GreyStepTable() + 256);
  // What the SSTV side leaves behind: its own table, its screen and palette, a recall copy.
  for (int i = 0; i < 256; ++i) st.tables.GreyStepTable()[i] = static_cast<std::uint8_t>(i / 4);
  rig.platform.display.SetMode(DisplayMode::kSstv320x200);
  st.recall_copy_made = true;
  SetUpFaxDisplay(st);
  EXPECT_EQ(std::vector<std::uint8_t>(st.tables.GreyStepTable(), st.tables.GreyStepTable() + 256), start);
  EXPECT_FALSE(st.recall_copy_made);
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kFax640x480);
  EXPECT_EQ(rig.platform.display.Palette(15).g, 60);  // the lightest grey is 60, not 63
  EXPECT_EQ(rig.platform.display.Palette(16).g, 0);
}

}  // namespace
}  // namespace morvik
