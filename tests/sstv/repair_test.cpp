#include "sstv/repair.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sstv/display_loop.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
constexpr int kW = Display::kSstvWidth;

// A picture like a received one: the legend's columns and the marker column black, a pattern
// from column 37 on, and a recognisable hidden tail.
struct RepairRig {
  explicit RepairRig(const std::string& keys) : rig(keys) {
    Display& d = rig.platform.display;
    d.SetMode(DisplayMode::kSstv320x200);
    std::uint8_t* w = d.SstvWindow();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < kW; ++x) w[y * kW + x] = x < 24 ? (y + x) % 2 * 15 : x < 37 ? 0 : (x + 3 * y) % 61;
    for (std::size_t i = 64000; i < Display::kSstvWindowBytes; ++i) w[i] = static_cast<std::uint8_t>(i);
    original.assign(w, w + Display::kSstvWindowBytes);
  }
  // Saves the shown picture as the station's current picture file.
  void SaveAsCurrent(const std::string& name) {
    SaveSstvScreen(rig.st(), name);
    rig.st().current_picture_file = name;
  }
  std::uint8_t Px(int x, int y) const { return rig.platform.display.SstvWindow()[y * kW + x]; }
  std::uint8_t Orig(int x, int y) const { return original[static_cast<std::size_t>(y) * kW + x]; }
  std::vector<std::uint8_t> Window() const {
    const std::uint8_t* w = rig.platform.display.SstvWindow();
    return {w, w + Display::kSstvWindowBytes};
  }
  Screen Run() { return SstvRepair(rig.st()); }

  test::TempDir dir;
  test::Rig rig;
  std::vector<std::uint8_t> original;
};

std::vector<std::uint8_t> FilePicture(const std::string& name) {
  const auto bytes = test::ReadBytes(name);
  return {bytes.begin() + kBlockFileHeaderBytes, bytes.end()};
}

// The marker stands on columns 30..35, where an Amiga AVT picture has pixels: walking it down
// and answering Y writes the picture back as it was, the pixels it passed over included.
TEST(SstvRepair, MarkerGivesBackThePixelsItCovered) {
  RepairRig r("dddqy");
  std::uint8_t* w = r.rig.platform.display.SstvWindow();
  for (int y = 0; y < 200; ++y)
    for (int x = kRepairMarkerFirstColumn; x <= kRepairMarkerLastColumn; ++x) w[y * kW + x] = (x + y) % 60 + 1;
  r.original.assign(w, w + Display::kSstvWindowBytes);
  r.SaveAsCurrent("pic.stv");
  EXPECT_EQ(r.Run(), Screen::kSstvDisplayLoop);
  EXPECT_EQ(r.Window(), r.original);
  EXPECT_EQ(FilePicture("pic.stv"), r.original);
}

TEST(SstvRepair, ThreeShiftsOnRowTenThenReplace) {
  RepairRig r(std::string(10, 'd') + "aaaqy");
  r.SaveAsCurrent("pic.stv");
  EXPECT_EQ(r.Run(), Screen::kSstvDisplayLoop);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t want = r.Orig(x, y);
      if (y == 10 && x >= 37) want = x <= 316 ? r.Orig(x + 3, y) : 0;
      ASSERT_EQ(r.Px(x, y), want) << x << "," << y;
    }
  // The file now holds the screen as shown: repaired, legend kept, no marker.
  const auto file = test::ReadBytes("pic.stv");
  ASSERT_EQ(file.size(), kSstvFileBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 7),
            (std::vector<std::uint8_t>{0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(FilePicture("pic.stv"), r.Window());
  EXPECT_FALSE(fs::exists(kRepairFile));
}

TEST(SstvRepair, KeysDuringShiftingAndTheEndsOfTheRows) {
  const struct {
    std::string keys;  // the run ends (no key left) at the marker wait or at the question
    int marker_row;    // -1: the question is open
    int shifted_row, shifts;
  } cases[] = {
      {"aad", 1, 0, 2},                          // D ends the shifting and moves the marker at once
      {"daau", 0, 1, 2},                         // U likewise
      {"aax", 0, 0, 2},                          // another key ends the shifting; the marker stays
      {"aaq", -1, 0, 2},                         // Q ends the shifting and asks
      {"u", -1, 0, 0},                           // U on row 0 ends the repair like Q
      {std::string(199, 'd') + "a", 199, 199, 1},
      {std::string(200, 'd'), -1, 0, 0},         // D on row 199 ends it too
  };
  for (const auto& c : cases) {
    RepairRig r(c.keys);
    r.SaveAsCurrent("pic.stv");
    EXPECT_THROW(r.Run(), ProgramExit) << c.keys;
    if (c.marker_row >= 0) {
      EXPECT_FALSE(fs::exists(kRepairFile)) << c.keys;
      for (int y = 0; y < 200; ++y) ASSERT_EQ(r.Px(32, y), y == c.marker_row ? kRepairMarkerLevel : 0) << c.keys << " row " << y;
      for (int x = 37; x < kW; ++x) {
        const int from = x + c.shifts;
        ASSERT_EQ(r.Px(x, c.shifted_row), from < kW ? r.Orig(from, c.shifted_row) : 0) << c.keys << " x " << x;
      }
    } else {
      // The question is open: repair.stv holds the picture without the marker.
      ASSERT_TRUE(fs::exists(kRepairFile)) << c.keys;
      const auto saved = FilePicture(kRepairFile);
      for (int y = 0; y < 200; ++y) ASSERT_EQ(saved[y * kW + 32], 0) << c.keys;
      for (int x = 37; x < kW; ++x) {
        const int from = x + c.shifts;
        ASSERT_EQ(saved[c.shifted_row * kW + x], from < kW ? r.Orig(from, c.shifted_row) : 0) << c.keys;
      }
    }
  }
}

TEST(SstvRepair, AnswersToTheReplaceQuestion) {
  const struct {
    const char* keys;
    bool replaced;
  } cases[] = {{"aaqn", false}, {"aaqN", false}, {"aaqxzy", true}, {"aaq{enter}Y", true}, {"qy", true}};
  for (const auto& c : cases) {
    RepairRig r(c.keys);
    r.SaveAsCurrent("pic.stv");
    EXPECT_EQ(r.Run(), Screen::kSstvDisplayLoop) << c.keys;
    EXPECT_FALSE(fs::exists(kRepairFile)) << c.keys;
    const auto file = FilePicture("pic.stv");
    EXPECT_EQ(file, r.Window()) << c.keys;  // the screen shows what the file holds
    const bool changed = file != r.original;
    EXPECT_EQ(changed, c.replaced && std::string(c.keys).find('a') != std::string::npos) << c.keys;
  }
}

TEST(SstvRepair, NoFileIsReplacedThatDoesNotHoldThePicture) {
  // After a reception or a recall, or when the name is empty or names a fax picture, the question
  // asks whether to keep the repair on the screen; no file is written.
  const struct {
    const char* name;
    bool other_picture;  // a different picture was saved under that name
  } cases[] = {{"", false}, {"pic.480", false}, {"other.stv", true}, {"missing.stv", false}};
  for (const auto& c : cases) {
    for (const char answer : {'y', 'n'}) {
      RepairRig r(std::string("aaq") + answer);
      std::vector<std::uint8_t> other;
      if (c.other_picture) {
        r.rig.platform.display.SstvWindow()[5000] ^= 1;
        SaveSstvScreen(r.rig.st(), c.name);
        r.rig.platform.display.SstvWindow()[5000] ^= 1;
        other = test::ReadBytes(c.name);
      }
      if (std::string(c.name) == "pic.480") test::WriteBytes("pic.480", std::vector<std::uint8_t>(131072, 7));
      r.rig.st().current_picture_file = c.name;
      EXPECT_EQ(r.Run(), Screen::kSstvDisplayLoop);
      EXPECT_FALSE(fs::exists(kRepairFile));
      if (c.other_picture) EXPECT_EQ(test::ReadBytes(c.name), other) << c.name;
      if (std::string(c.name) == "pic.480") EXPECT_EQ(test::ReadBytes("pic.480"), std::vector<std::uint8_t>(131072, 7));
      if (std::string(c.name) == "missing.stv") EXPECT_FALSE(fs::exists("missing.stv"));
      std::size_t files = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++files;
      EXPECT_EQ(files, (c.other_picture || std::string(c.name) == "pic.480") ? 1u : 0u) << c.name;
      // Y keeps the repaired picture on the screen for a save; N brings the picture back.
      EXPECT_EQ(r.Px(37, 0), answer == 'y' ? r.Orig(39, 0) : r.Orig(37, 0)) << c.name << answer;
      EXPECT_EQ(r.Px(319, 0), answer == 'y' ? 0 : r.Orig(319, 0)) << c.name << answer;
      std::vector<std::uint8_t> rest = r.Window();
      std::vector<std::uint8_t> want = r.original;
      std::copy(rest.begin(), rest.begin() + kW, want.begin());  // row 0 checked above
      EXPECT_EQ(rest, want) << c.name << answer;
    }
  }
}

// The first text row of the screen (pixel rows 0..7) against the same text drawn on a fresh screen.
bool QuestionShown(const Display& d, const std::string& text) {
  Display expected;
  expected.SetMode(DisplayMode::kSstv320x200);
  expected.Print(text);
  for (int i = 0; i < 8 * kW; ++i)
    if (d.SstvWindow()[i] != expected.SstvWindow()[i]) return false;
  for (int i = 8 * kW; i < 64000; ++i)
    if (d.SstvWindow()[i] != 0) return false;
  return true;
}

TEST(SstvRepair, TheQuestionNamesTheFileOrOffersToKeepTheRepair) {
  {
    RepairRig r("q");
    r.SaveAsCurrent("pic.stv");
    EXPECT_THROW(r.Run(), ProgramExit);  // the run ends at the question's key wait
    EXPECT_TRUE(QuestionShown(r.rig.platform.display, "Replace pic.stv with repair (Y/N)?"));
  }
  {
    RepairRig r("q");
    EXPECT_THROW(r.Run(), ProgramExit);
    EXPECT_TRUE(QuestionShown(r.rig.platform.display, "Keep repair (Y/N)?"));
  }
}

TEST(SstvRepair, FromTheDisplayLoopOfTheProgram) {
  RepairRig pic("");  // makes the picture file in its own directory, where the program runs
  SaveSstvScreen(pic.rig.st(), "pic.stv");
  // SSTV menu, load pic, repair: row 3 two pixels left, replace; then back out and quit. The
  // --tx box answers the interface probe, so the first key reaches the main menu.
  const auto r = test::RunMorvik({"--headless", "--tx", "unused.wav", "--keys", "slpic{enter}rdddaaqyqqq"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto file = FilePicture("pic.stv");
  ASSERT_EQ(file.size(), Display::kSstvWindowBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t want = pic.Orig(x, y);
      if (y == 3 && x >= 37) want = x <= 317 ? pic.Orig(x + 2, y) : 0;
      ASSERT_EQ(file[y * kW + x], want) << x << "," << y;
    }
  EXPECT_FALSE(fs::exists(kRepairFile));
  EXPECT_EQ(FilePicture("temp.stv"), file);  // the display loop's Q handed the repaired picture on
}

TEST(SstvRepair, AContrastStretchedPictureIsNotTheFileItCameFrom) {
  RepairRig r("qy");
  r.SaveAsCurrent("pic.stv");
  const auto file = test::ReadBytes("pic.stv");
  r.rig.platform.display.SstvWindow()[320 * 50 + 100] = 63;  // the screen no longer matches the file
  r.Run();
  EXPECT_EQ(test::ReadBytes("pic.stv"), file);
  EXPECT_EQ(r.Px(100, 50), 63);
}

}  // namespace
}  // namespace morvik
