// The call-sign label: white letters on a black box in the top left, tall enough to read after
// a transmission, the rest of the picture untouched, a text too long for the picture cut off.
#include "picture/label.h"

#include <gtest/gtest.h>

namespace morvik::picture {
namespace {

struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  int white = 0, other = 0;  // pixels in the label's box
};

// Where the white pixels lie, and what else differs from the grey picture.
Ink Survey(const Image& image, int grey) {
  Ink ink;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.At(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        ++ink.white;
      } else if (p[0] != grey) {
        ++ink.other;
      }
    }
  return ink;
}

TEST(Label, ReadableInTheTopLeft) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{320, 256}, Case{640, 496}, Case{320, 120}, Case{1809, 1357}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Image image(c.width, c.height, 3, 128);
    DrawLabel(image, "W1XYZ");
    const Ink ink = Survey(image, 128);
    // Capitals at least 6 % of the picture's height (20 rows of 256).
    EXPECT_GE(ink.bottom - ink.top + 1, c.height * 6 / 100);
    EXPECT_LT(ink.bottom, c.height / 4);
    EXPECT_LT(ink.right, c.width / 2);
    EXPECT_GT(ink.white, 0);
    // The box behind the letters is black, and nothing beyond it changes.
    EXPECT_EQ(image.At(0, 0)[0], 0);
    EXPECT_EQ(image.At(c.width - 1, c.height - 1)[0], 128);
    EXPECT_EQ(image.At(ink.right + LabelScale(c.width, c.height) * 4, ink.top)[0], 128);
  }
}

TEST(Label, LongTextStopsAtTheEdgeAndUtf8IsLatin1) {
  Image image(120, 100, 3, 128);
  DrawLabel(image, std::string(100, 'M'));
  const Ink ink = Survey(image, 128);
  EXPECT_LT(ink.right, 120);
  EXPECT_GT(ink.white, 0);
  Image a(320, 256, 3, 128), b(320, 256, 3, 128);
  DrawLabel(a, "\xC3\x9C");  // U with diaeresis in UTF-8
  DrawLabel(b, "\xDC");      // the same in Latin-1
  EXPECT_EQ(a.pixels, b.pixels);
}

}  // namespace
}  // namespace morvik::picture
