#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "convert/capture_to_fax.h"
#include "fax/fax_reception.h"
#include "fax/image_store.h"
#include "platform/screen/font.h"
#include "shell/startup.h"
#include "sstv/sstv_menu.h"
#include "support/test_rig.h"
#include "tones/reference_tone.h"
#include "tones/tune_display.h"

namespace morvik {
namespace {

// An attribute of the GreyPalette as the snapshot shows it: 4k of 63, scaled to 255 and rounded.
int Grey(int attribute) { return static_cast<int>(std::lround(4 * attribute * 255.0 / 63)); }

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  int At(int x, int y) const { return rgb[3 * (static_cast<std::size_t>(y) * width + x)]; }
  bool Grey(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2];
  }
};

// The 80 characters of a text row, read back from the picture by matching each 8 x 16 cell
// against the font ('?' where no glyph matches, '#' where the ink is not the text colour).
std::string RowText(const Png& png, int row, int ink) {
  std::string text;
  for (int col = 0; col < 80; ++col) {
    char found = '?';
    for (int c = 32; c < 127 && found == '?'; ++c) {
      bool same = true;
      for (int r = 0; r < 16 && same; ++r)
        for (int b = 0; b < 8 && same; ++b) {
          const int v = png.At(col * 8 + b, (row - 1) * 16 + r);
          if (v != 0 && v != ink) found = '#';
          same = ((kFont8x16[c][r] & (0x80 >> b)) != 0) == (v != 0);
        }
      if (same) found = static_cast<char>(c);
    }
    text += found;
  }
  return text;
}

// The menu's rows as its layout table gives them: items at their columns, 77 characters a
// line, in an 80-column row.
std::map<int, std::string> MenuLayout() {
  const struct {
    int row, column;
    const char* text;
  } items[] = {
      {12, 7, "CRYSTAL-LOCKED"},          {12, 34, "LINE-TRIGGERED"},         {12, 62, "MISC. OPTIONS"},
      {15, 4, "<1> MORVIK Auto-start"},   {15, 31, "<2> MORVIK Auto-start"},  {15, 59, "<L>oad from Disk"},
      {16, 59, "<R>ecall Last Image"},    {17, 4, "<3> MORVIK Manual Start"}, {17, 31, "<4> MORVIK Manual Start"},
      {17, 59, "<C>alibration Tone"},     {18, 59, "<T>une Display"},         {19, 4, "<5> 120 LPM HF WEFAX"},
      {19, 59, "<F>ile Conversion"},      {20, 59, "<S>STV"},                 {21, 59, "<Q>uit MORVIK"},
      {24, 32, "KEY DESIRED OPTION..."},
  };
  std::map<int, std::string> rows;
  for (int r = 1; r <= 24; ++r) rows[r] = std::string(80, ' ');
  for (const auto& i : items) rows[i.row].replace(static_cast<std::size_t>(i.column - 1), std::strlen(i.text), i.text);
  return rows;
}

TEST(MainMenu, SnapshotShowsTheLayoutTheGreyScaleAndTheDottedFrame) {
  test::TempDir dir;
  const test::RunResult run = test::RunMorvik({"--headless", "--keys", "cq", "--snapshot-dir", "D"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "D/0001.png"));  // the probe's error screen, key c
  EXPECT_FALSE(std::filesystem::exists(dir / "D/0003.png"));  // q quit at the menu's wait
  Png png;
  ASSERT_TRUE(test::ReadPng(dir / "D/0002.png", png.width, png.height, png.rgb));
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);

  // Text rows: the layout table, white text (attribute 15: 60 of 63) on black. The three title
  // lines are worded freely but stand centred in their 77 characters.
  const auto layout = MenuLayout();
  for (int row = 1; row <= 24; ++row) {
    const std::string shown = RowText(png, row, Grey(15));
    if (row == 3 || row == 5 || row == 7) {
      const auto first = shown.find_first_not_of(' '), last = shown.find_last_not_of(' ');
      ASSERT_NE(first, std::string::npos) << "row " << row;
      EXPECT_EQ(shown.find_first_of("?#"), std::string::npos) << shown;
      const auto before = first, after = 76 - last;
      EXPECT_TRUE(before == after || before + 1 == after) << "row " << row << ": " << shown;
      continue;
    }
    EXPECT_EQ(shown, layout.at(row)) << "row " << row;
  }
  for (int y = 384; y < 399; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(png.At(x, y), 0) << x << "," << y;

  // Pixel rows 399..479: box i from column 40i to 40i + 40 (the next box covers its right edge,
  // the screen edge cuts the last), rows 400..478; around them the CCCCh dotted rectangle in
  // attribute 8, two pixels drawn and two skipped from each edge's start.
  for (int y = 399; y <= 479; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool horizontal_edge = (y == 399 || y == 479) && x % 4 < 2;
      const bool vertical_edge = (x == 0 || x == 639) && (y - 399) % 4 < 2;
      int expected = 0;
      if (horizontal_edge || vertical_edge) expected = Grey(8);
      else if (y >= 400 && y <= 478) expected = Grey(x / 40);
      ASSERT_TRUE(png.Grey(x, y));
      ASSERT_EQ(png.At(x, y), expected) << x << "," << y;
    }
}

// The main menu in-process, after start-up's SetUpFaxDisplay.
struct MenuRig {
  explicit MenuRig(const std::string& keys) : rig(keys) {
    SetUpFaxDisplay(rig.st());
    rig.platform.keyboard.SetWaitHook([this] { waits.push_back(rig.platform.display.ChangeCount()); });
  }
  Screen Run() { return ShowMainMenu(rig.st()); }
  test::Rig rig;
  std::vector<std::uint64_t> waits;  // the display's change count at each key wait
};

TEST(MainMenu, KeysStartTheirFunctionsInEitherCase) {
  const struct {
    const char* key;
    Screen next;
  } cases[] = {{"l", Screen::kLoadFaxPicture}, {"L", Screen::kLoadFaxPicture},   {"r", Screen::kRecallFaxPicture},
               {"c", Screen::kReferenceTone},  {"t", Screen::kTuneFromMainMenu}, {"f", Screen::kCaptureToFax},
               {"s", Screen::kEnterSstv},      {"S", Screen::kEnterSstv}};
  for (const auto& c : cases) {
    MenuRig m(c.key);
    EXPECT_EQ(m.Run(), c.next) << c.key;
  }
  for (int mode = 1; mode <= 5; ++mode) {
    MenuRig m(std::to_string(mode));
    EXPECT_EQ(m.Run(), Screen::kFaxReception);
    EXPECT_EQ(m.rig.st().receive_mode, mode);
    EXPECT_EQ(m.rig.platform.display.GetPixel(128, 0), 7);  // the DisplayFrame is drawn first
    EXPECT_EQ(m.rig.platform.display.GetPixel(620, 440), 0);
  }
}

TEST(MainMenu, OtherKeysAreIgnoredWithoutARedraw) {
  MenuRig m("x{f1}9{esc}{enter}{up}q");
  try {
    m.Run();
    FAIL() << "q did not end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  ASSERT_EQ(m.waits.size(), 7u);
  for (const auto c : m.waits) EXPECT_EQ(c, m.waits[0]);  // nothing drawn between the waits
}

TEST(MainMenu, AKeyAfterBlankingOnlyRedrawsTheMenu) {
  MenuRig m("{+200}1");  // 150 s blank the screen; '1' comes at 200 s
  Display& d = m.rig.platform.display;
  std::vector<int> box15;  // the last grey box at each wait
  m.rig.platform.keyboard.SetWaitHook([&] { box15.push_back(d.GetPixel(620, 440)); });
  EXPECT_THROW(m.Run(), ProgramExit);  // the script is used up at the redrawn menu's wait
  EXPECT_EQ(box15, (std::vector<int>{15, 0, 15}));  // menu, blank screen, menu again
  EXPECT_EQ(m.rig.st().receive_mode, 0);             // '1' started nothing
  EXPECT_FALSE(m.rig.st().screen_blanked);           // set back when the menu was drawn again
  EXPECT_EQ(d.GetPixel(128, 0), 0);
}

TEST(MainMenu, QuitDeletesTheRecallFilesOnlyWhenTheRecallCopyWasMade) {
  for (const bool copy_made : {true, false}) {
    test::TempDir dir;
    for (const char* name : {"r.1", "r.3", "r.5", "temp.stv"}) test::WriteBytes(dir / name, {1, 2, 3});
    MenuRig m("q");
    m.rig.st().recall_copy_made = copy_made;
    m.rig.platform.display.PutPixel(5, 5, 3);
    try {
      m.Run();
      FAIL() << "q did not end the program";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.status, 0);  // r.2 and r.4 missing is no failure
    }
    EXPECT_EQ(std::filesystem::exists(dir / "r.1"), !copy_made);
    EXPECT_EQ(std::filesystem::exists(dir / "r.3"), !copy_made);
    EXPECT_TRUE(std::filesystem::exists(dir / "r.5"));
    EXPECT_TRUE(std::filesystem::exists(dir / "temp.stv"));
    for (int y = 0; y < 480; y += 3)
      for (int x = 0; x < 640; x += 3) ASSERT_EQ(m.rig.platform.display.GetPixel(x, y), 0);  // cleared
  }
}

}  // namespace
}  // namespace morvik
