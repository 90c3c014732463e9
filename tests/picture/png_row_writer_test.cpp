// The PNG row writer on a real folder: whole files under their final names only, never a
// replaced file, nothing left behind when a picture is given up.
#include "picture/png_row_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/decode/scripted_decoder.h"
#include "support/test_rig.h"

namespace morvik::picture {
namespace {

namespace fs = std::filesystem;

// Test pattern in which neighbouring bytes differ by 5 and successive rows by 11, modulo 256, so
// swapped channels or misplaced rows show up: byte 60 of row 0 is 300 - 256 = 44.
std::vector<std::uint8_t> Row(int width, int channels, int y) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 5 + y * 11);
  return row;
}

// Counts every entry, temporaries included, so the tests see leftovers whatever their names.
int FilesIn(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(PngRowWriter, GreyAndColourRowsComeBackExactly) {
  test::TempDir dir;
  for (const int channels : {1, 3}) {
    const int width = 37, height = 9;
    PngRowWriter png(dir.path(), width, height, channels);
    for (int y = 0; y < height; ++y) png.WriteRow(Row(width, channels, y));
    const fs::path path = png.Finish("p" + std::to_string(channels) + ".png");
    test::Picture pic;
    ASSERT_TRUE(test::ReadPicture(path, pic));
    EXPECT_EQ(pic.width, width);
    EXPECT_EQ(pic.height, height);
    EXPECT_EQ(pic.channels, channels);
    for (int y = 0; y < height; ++y) {
      const auto want = Row(width, channels, y);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), pic.pixels.begin() + y * width * channels)) << "row " << y;
    }
  }
  EXPECT_EQ(FilesIn(dir.path()), 2);  // no temporaries left
  // Permissions as any new file gets them, not the temporary's private ones.
  const mode_t mask = umask(022);
  // umask can be read only by setting it, so the old value is put back at once; with a mask of 022
  // the file gets 0666 & ~022 = 0644.
  umask(mask);
  EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "p1.png").permissions()), 0666u & ~mask);
}

TEST(PngRowWriter, ATakenNameGetsASuffixAndTheOldFileIsKept) {
  test::TempDir dir;
  std::ofstream(dir / "a.png") << "mine";
  std::ofstream(dir / "a-2.png") << "mine too";
  PngRowWriter png(dir.path(), 2, 1, 1);
  png.WriteRow(Row(2, 1, 0));
  // Both a.png and a-2.png are taken, so the number counts on to 3.
  EXPECT_EQ(png.Finish("a.png"), dir / "a-3.png");
  std::ifstream in(dir / "a.png");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "mine");
}

// Each writer lives in its own block, so its destructor has run before the folder is counted at
// the end.
TEST(PngRowWriter, AWriterGivenUpOrShortOfRowsLeavesNothing) {
  test::TempDir dir;
  {
    PngRowWriter png(dir.path(), 4, 3, 3);
    png.WriteRow(Row(4, 3, 0));
    EXPECT_TRUE(fs::exists(png.TemporaryPath()));
  }  // destroyed unfinished
  {
    PngRowWriter png(dir.path(), 4, 3, 3);
    png.WriteRow(Row(4, 3, 0));
    // One of three rows is written, so Finish has to refuse the picture.
    EXPECT_THROW(png.Finish("short.png"), PictureWriteError);
  }
  {
    PngRowWriter png(dir.path(), 4, 3, 3);
    // 15 bytes, where a row of 4 pixels in 3 channels takes 12.
    EXPECT_THROW(png.WriteRow(Row(5, 3, 0)), PictureWriteError);  // a row of the wrong size
    png.Abort();
  }
  EXPECT_EQ(FilesIn(dir.path()), 0);
}

TEST(PngRowWriter, AFolderThatCannotBeWrittenIsNamed) {
  test::TempDir dir;
  // A regular file where the folder should be makes the open fail even for root, which permission
  // bits would not stop.
  std::ofstream(dir / "file") << "x";
  try {
    PngRowWriter png(dir / "file", 4, 3, 3);
    FAIL() << "opened a picture inside a file";
  } catch (const PictureWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace morvik::picture
