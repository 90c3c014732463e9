/*
 * Takes a snapshot in each display mode, reads the PNG back to check its size and background
 * colour, and expects failure for a path in a missing directory.
 */
#include "platform/screen/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/screen/display.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

TEST(Snapshot, WritesTheCurrentModeAtItsNativeSizeWithRoundedComponents) {
  // The snapshot is written by bare name but read under dir, so this object must also set the
  // working directory.
  test::TempDir dir;
  Display d;
  const struct {
    DisplayMode mode;
    int width, height;
  } cases[] = {{DisplayMode::kFax640x480, 640, 480},
               {DisplayMode::kText80x25, 640, 400},
               {DisplayMode::kSstv320x200, 320, 200}};
  for (const auto& c : cases) {
    d.SetMode(c.mode);
    // Must follow SetMode, which restores the default palette.
    d.SetPalette(0, {1, 32, 62});  // the background of every mode
    ASSERT_TRUE(WriteSnapshot(d, "shot.png"));
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(test::ReadPng(dir / "shot.png", w, h, rgb));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // round(c x 255 / 63): 1 -> 4, 32 -> 130, 62 -> 251
    EXPECT_EQ(rgb[3 * (w * h - 1)], 4);
    EXPECT_EQ(rgb[3 * (w * h - 1) + 1], 130);
    EXPECT_EQ(rgb[3 * (w * h - 1) + 2], 251);
  }
  EXPECT_FALSE(WriteSnapshot(d, "no-such-directory/shot.png"));
}

}  // namespace
}  // namespace morvik
