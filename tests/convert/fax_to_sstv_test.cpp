/*
 * Checks the conversion of a fax picture to an SSTV picture by writing a .480 file from a formula,
 * driving the dialog with scripted keys and comparing the resulting .stv bytes with values worked
 * out from the same formula. Most tests go through Conversion, which does all of this in its
 * constructor and keeps the bytes of the unmarked working copy and of the named picture. The quit
 * and failure tests set up their own directory and rig, because they check what is not written.
 */
#include "convert/fax_to_sstv.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
constexpr int kW = 320;

std::vector<std::uint8_t> Header(const std::vector<std::uint8_t>& file) { return {file.begin(), file.begin() + 7}; }
// Takes the 320 x 200 pixels after the 7-byte header and drops the rest, so the file must hold at
// least 64007 bytes.
std::vector<std::uint8_t> Picture(const std::vector<std::uint8_t>& file) {
  return {file.begin() + 7, file.begin() + 7 + 64000};
}

// Converts pic.480 made from `attribute` and returns the bytes of temp.stv.
struct Conversion {
  // The fax picture has to be on disk before FaxToSstv runs, since the typed name is looked up
  // during that call.
  explicit Conversion(const std::function<int(int, int)>& attribute, const std::string& keys = "pic{enter}")
      : rig(keys) {
    rig.platform.display.SetMode(DisplayMode::kText80x25);
    test::WriteFaxPictureFile("pic.480", attribute);
    next = FaxToSstv(rig.st());
    temp = test::ReadBytes("temp.stv");
    named = test::ReadBytes("pic.stv");
  }
  // Members are built in this order and destroyed in reverse, so the directory is there before the
  // rig and outlasts it.
  test::TempDir dir;
  test::Rig rig;
  Screen next;
  std::vector<std::uint8_t> temp, named;
};

// Four summed pixels of 15 give 60, the highest grey the reduction can produce.
TEST(FaxToSstv, WhitePictureGivesSixtyRightOfTheBlackBand) {
  Conversion c([](int, int) { return 15; });
  EXPECT_EQ(c.next, Screen::kFaxToSstv);  // the dialog starts again
  ASSERT_EQ(c.temp.size(), kSstvFileBytes);
  ASSERT_EQ(c.named.size(), kSstvFileBytes);
  EXPECT_EQ(Header(c.temp), (std::vector<std::uint8_t>{0xFD, 0x00, 0x60, 0x00, 0x00, 0xFF, 0xFF}));
  // Only the third byte differs between the two headers, so this also tells the two files apart.
  EXPECT_EQ(Header(c.named), (std::vector<std::uint8_t>{0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF}));
  const auto p = Picture(c.temp);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(p[y * kW + x], x < 64 ? 0 : 60) << x << "," << y;
  EXPECT_EQ(c.rig.st().current_picture_file, "pic.stv");
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(fs::exists(std::to_string(k) + ".bin"));
  // The named picture is the working copy with the marks in the black band.
  const auto n = Picture(c.named);
  // The comparison starts at column 24 because a mark is three characters of 8 pixels, which fill
  // columns 0..23.
  for (int y = 0; y < 200; ++y)
    for (int x = 24; x < kW; ++x) ASSERT_EQ(n[y * kW + x], p[y * kW + x]) << x << "," << y;
}

// Column 10 falls in pair 5, hence SSTV column 64 + 5 = 69, and it adds 15 on each of the two
// lines summed, which makes 30.
TEST(FaxToSstv, ReductionGeometry) {
  // A vertical line at fax column 10: two of the four summed pixels of SSTV column 69 are 15.
  Conversion line([](int x, int) { return x == 10 ? 15 : 0; });
  const auto p = Picture(line.temp);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(p[y * kW + x], x == 69 ? 30 : 0) << x << "," << y;

  // Each SSTV pixel (64 + c, r) sums fax pixels (2c, 40 + 2r) .. (2c + 1, 41 + 2r); lines 0..39
  // and 440..479 are not used.
  auto pattern = [](int x, int y) { return (x * 7 + y * 3 + x * y) % 16; };
  Conversion a(pattern);
  Conversion b([&](int x, int y) { return y < 40 || y >= 440 ? 15 - pattern(x, y) : pattern(x, y); });
  EXPECT_EQ(Picture(a.temp), Picture(b.temp));
  const auto q = Picture(a.temp);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 256; ++c) {
      // For c = 1, r = 0 the four pixels are 6, 5, 11 and 11, so the expected grey is 33.
      const int sum = pattern(2 * c, 40 + 2 * r) + pattern(2 * c + 1, 40 + 2 * r) + pattern(2 * c, 41 + 2 * r) +
                      pattern(2 * c + 1, 41 + 2 * r);
      ASSERT_EQ(q[r * kW + 64 + c], sum) << c << "," << r;
    }
}

TEST(FaxToSstv, LegendInTheConvertedOrder) {
  Conversion c([](int, int) { return 0; });
  // The same marks drawn on a fresh screen: "<S>", "<T>", "<C>", "<R>", "<Q>" on text rows 1..9.
  Display expected;
  expected.SetMode(DisplayMode::kSstv320x200);
  for (const char* mark : {"<S>", "", "<T>", "", "<C>", "", "<R>", "", "<Q>"}) expected.PrintLine(mark);
  const auto n = Picture(c.named);
  // An all-black source leaves the marks as the only ink in the band. Counting it keeps the
  // comparison from passing on two blank screens.
  int ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(n[y * kW + x], expected.SstvWindow()[y * kW + x]) << x << "," << y;
      ink += n[y * kW + x] != 0;
    }
  EXPECT_GT(ink, 50);
  // The working copy has no marks.
  const auto t = Picture(c.temp);
  EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(FaxToSstv, QuitLeavesTheCurrentPictureFile) {
  for (const char* keys : {"q{enter}", "Q{enter}"}) {
    test::TempDir dir;
    test::Rig rig(keys);
    rig.st().current_picture_file = "old.stv";
    // A convertible picture is present, so the absence of temp.stv comes from the answer and not
    // from a missing source.
    test::WriteFaxPictureFile("pic.480", [](int, int) { return 1; });
    EXPECT_EQ(FaxToSstv(rig.st()), Screen::kSstvMenu);
    EXPECT_EQ(rig.st().current_picture_file, "old.stv");
    EXPECT_FALSE(fs::exists("temp.stv"));
  }
}

TEST(FaxToSstv, MissingPictureOrNoPictureAtAllCreatesNothing) {
  {
    test::TempDir dir;
    test::Rig rig("nosuch{enter}");
    // Another picture exists here, so the failure comes from the typed name; the block below has
    // no fax picture at all.
    test::WriteFaxPictureFile("pic.480", [](int, int) { return 1; });
    EXPECT_THROW(FaxToSstv(rig.st()), FileFailure);
    EXPECT_EQ(rig.st().side, Side::kSstv);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pic.480"});
  }
  {
    test::TempDir dir;
    test::Rig rig("pic{enter}");
    EXPECT_THROW(FaxToSstv(rig.st()), FileFailure);  // the listing finds no fax picture
    EXPECT_TRUE(fs::is_empty("."));
  }
}

TEST(FaxToSstv, TheConvertedPictureLoadsOnTheSstvSide) {
  // c must stay alive through the load, because its temporary directory holds pic.stv.
  Conversion c([](int x, int y) { return (x / 32 + y / 30) % 16; });
  test::Rig load("pic{enter}");
  const Screen next = LoadSstvPicture(load.st());
  EXPECT_NE(next, Screen::kSstvMenu);
  const std::uint8_t* w = load.platform.display.SstvWindow();
  // The whole window of 65535 bytes is compared, beyond the 64000 visible pixels. Vector equality
  // also checks the length, so the file must be exactly 7 + 65535 = 65542 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(w, w + 65535), std::vector<std::uint8_t>(c.named.begin() + 7, c.named.end()));
  EXPECT_EQ(load.st().current_picture_file, "pic.stv");
}

}  // namespace
}  // namespace morvik
