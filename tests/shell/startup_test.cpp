#include "shell/startup.h"

#include <gtest/gtest.h>

#include "support/test_rig.h"

namespace morvik {
namespace {

TEST(StationText, RulesOfTheCommandLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "MORVIK"},           {"   ", "MORVIK"},        {"  w1xyz/p 73!", "W1XYZ/P 73!"},
               {"ab ", "AB "},           {"Grid fn42", "GRID FN42"}};
  for (const auto& c : cases) EXPECT_EQ(MakeStationText(c.in), c.out) << '"' << c.in << '"';
}

TEST(GreyStepTable, FaxForm) {
  std::uint8_t t[256];
  BuildFaxGreyStepTable(t);
  const struct {
    int level, step;
  } cases[] = {{0, 0}, {64, 0}, {65, 0}, {71, 0}, {72, 1}, {79, 1}, {120, 7}, {127, 7},
               {128, 8}, {143, 8}, {144, 9}, {240, 15}, {255, 15}};
  for (const auto& c : cases) EXPECT_EQ(t[c.level], c.step) << "level " << c.level;
}

TEST(StationLabel, CapturesTheDrawnTextAsZeroOrSixty) {
  test::Rig rig;
  rig.st().station_text = "W1XYZ";
  CaptureStationLabel(rig.st());
  const std::uint8_t* label = rig.st().tables.StationLabel();
  int ink = 0;
  for (std::size_t i = 0; i < DisplayTables::kStationLabelBytes; ++i) {
    ASSERT_TRUE(label[i] == 0 || label[i] == 60);
    ink += label[i] == 60;
  }
  EXPECT_GT(ink, 50);
  // Each captured pixel is the pixel the font drew at (x, 16 + y).
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 59; ++x)
      ASSERT_EQ(label[y * 59 + x] != 0, rig.platform.display.GetPixel(x, 16 + y) != 0);
}

}  // namespace
}  // namespace morvik
