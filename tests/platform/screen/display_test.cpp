#include "platform/screen/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "platform/screen/font.h"

namespace morvik {
namespace {

std::uint8_t GreyOf(const Display& d, int x, int y) { return d.GetPixel(x, y); }

TEST(Display, ModesHaveTheirNativeSizes) {
  Display d;
  const struct {
    DisplayMode mode;
    int width, height, rows, columns;
  } cases[] = {{DisplayMode::kFax640x480, 640, 480, 30, 80},
               {DisplayMode::kText80x25, 640, 400, 25, 80},
               {DisplayMode::kSstv320x200, 320, 200, 25, 40}};
  for (const auto& c : cases) {
    d.SetMode(c.mode);
    std::vector<std::uint8_t> rgb;
    int w = 0, h = 0;
    d.Render(rgb, w, h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(rgb.size(), static_cast<std::size_t>(w) * h * 3);
    EXPECT_EQ(d.TextRows(), c.rows);
    EXPECT_EQ(d.TextColumns(), c.columns);
  }
}

TEST(Display, LinePatternStartsWithItsHighestBitAndRunsOn) {
  Display d;
  d.SetMode(DisplayMode::kFax640x480);
  d.FillBox(0, 0, 639, 2, 3);  // a 0 bit leaves the pixel as it was
  d.Line(0, 0, 39, 0, 8, 0xCCCC);
  d.Line(0, 1, 39, 1, 9, 0x8001);
  d.Line(39, 2, 0, 2, 10, 0xF000);  // drawn from its first point, right to left
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(GreyOf(d, x, 0), x % 4 < 2 ? 8 : 3) << x;
    EXPECT_EQ(GreyOf(d, x, 1), (x % 16 == 0 || x % 16 == 15) ? 9 : 3) << x;
    EXPECT_EQ(GreyOf(d, 39 - x, 2), x % 16 < 4 ? 10 : 3) << x;
  }
  EXPECT_EQ(GreyOf(d, 40, 0), 3);  // the line ends at its last point
  d.Line(5, 10, 5, 20, 12);        // vertical, solid by default
  for (int y = 9; y <= 21; ++y) EXPECT_EQ(GreyOf(d, 5, y), (y >= 10 && y <= 20) ? 12 : 0) << y;
}

TEST(Display, BoxOutlinesAndFillsInclusively) {
  Display d;
  d.SetMode(DisplayMode::kFax640x480);
  d.Box(10, 20, 30, 40, 7);
  int outline = 0;
  for (int y = 15; y <= 45; ++y)
    for (int x = 5; x <= 35; ++x) {
      const bool edge = (x == 10 || x == 30) && y >= 20 && y <= 40;
      const bool top_bottom = (y == 20 || y == 40) && x >= 10 && x <= 30;
      EXPECT_EQ(GreyOf(d, x, y), (edge || top_bottom) ? 7 : 0) << x << "," << y;
      outline += GreyOf(d, x, y) != 0;
    }
  EXPECT_EQ(outline, 2 * 21 + 2 * 19);
  d.FillBox(30, 40, 10, 20, 5);  // corners in either order
  for (int y = 19; y <= 41; ++y)
    for (int x = 9; x <= 31; ++x)
      EXPECT_EQ(GreyOf(d, x, y), (x >= 10 && x <= 30 && y >= 20 && y <= 40) ? 5 : 0) << x << "," << y;
  // Off the screen nothing is drawn and nothing wraps round; attributes keep four bits.
  d.FillBox(630, 470, 700, 500, 0x1F);
  EXPECT_EQ(GreyOf(d, 639, 479), 0x0F);
  EXPECT_EQ(GreyOf(d, 640, 479), 0);
  EXPECT_EQ(GreyOf(d, 0, 0), 0);
  d.Box(-5, -5, 5, 5, 2);
  EXPECT_EQ(GreyOf(d, 5, 0), 2);
  EXPECT_EQ(GreyOf(d, 0, 5), 2);
}

TEST(Display, FontsAreTheConsoleFontsInLatin1Order) {
  auto ink = [](const unsigned char* rows, int n) {
    int bits = 0;
    for (int r = 0; r < n; ++r) bits += __builtin_popcount(rows[r]);
    return bits;
  };
  std::set<std::vector<unsigned char>> tall, small;
  for (int c = 33; c < 127; ++c) {
    EXPECT_GT(ink(kFont8x16[c], 16), 0) << c;
    EXPECT_GT(ink(kFont8x8[c], 8), 0) << c;
    tall.insert(std::vector<unsigned char>(kFont8x16[c], kFont8x16[c] + 16));
    small.insert(std::vector<unsigned char>(kFont8x8[c], kFont8x8[c] + 8));
  }
  EXPECT_EQ(tall.size(), 94u);  // every printable ASCII character has a glyph of its own
  EXPECT_EQ(small.size(), 94u);
  EXPECT_EQ(ink(kFont8x16[' '], 16), 0);
  EXPECT_EQ(ink(kFont8x8[' '], 8), 0);
  // Latin-1 letters sit at their Latin-1 codes: 'é' (E9h) and 'Ä' (C4h) are drawn, and differ
  // from the plain letters.
  for (const int c : {0xE9, 0xC4, 0xB0, 0xFC}) EXPECT_GT(ink(kFont8x16[c], 16), 0) << c;
  EXPECT_NE(std::vector<unsigned char>(kFont8x16[0xE9], kFont8x16[0xE9] + 16),
            std::vector<unsigned char>(kFont8x16['e'], kFont8x16['e'] + 16));
  // The 8 x 16 underscore sits in the lower half of its cell.
  EXPECT_EQ(ink(kFont8x16['_'], 8), 0);
  EXPECT_GT(ink(kFont8x16['_'] + 8, 8), 0);
}

TEST(Display, TextDrawsGlyphsAtTheCursorInEachGraphicsMode) {
  Display d;
  for (const auto mode : {DisplayMode::kFax640x480, DisplayMode::kSstv320x200}) {
    d.SetMode(mode);
    const bool tall = mode == DisplayMode::kFax640x480;
    const int h = tall ? 16 : 8;
    d.SetTextColour(9);
    d.Locate(3, 5);
    d.Print("Ag");
    EXPECT_EQ(d.CursorRow(), 3);
    EXPECT_EQ(d.CursorColumn(), 7);
    for (int i = 0; i < 2; ++i) {
      const unsigned char c = "Ag"[i];
      for (int r = 0; r < h; ++r) {
        const unsigned bits = tall ? kFont8x16[c][r] : kFont8x8[c][r];
        for (int b = 0; b < 8; ++b)
          ASSERT_EQ(GreyOf(d, (4 + i) * 8 + b, 2 * h + r), (bits & (0x80u >> b)) ? 9 : 0);
      }
    }
  }
}

TEST(Display, TextWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  Display d;
  d.SetMode(DisplayMode::kText80x25);
  d.Print(std::string(80, 'a'));
  EXPECT_EQ(d.CursorRow(), 1);  // a full line leaves the cursor on it ...
  d.PrintLine();                // ... and ending it gives no empty line
  EXPECT_EQ(d.CursorRow(), 2);
  d.Print(std::string(81, 'b'));
  EXPECT_EQ(d.CharAt(2, 80), 'b');
  EXPECT_EQ(d.CharAt(3, 1), 'b');
  EXPECT_EQ(d.CharAt(3, 2), ' ');
  d.Locate(25, 1);
  d.Print("last");
  d.PrintLine();  // a new line past the last row scrolls everything up one row
  EXPECT_EQ(d.CursorRow(), 25);
  EXPECT_EQ(d.CharAt(1, 80), 'b');
  EXPECT_EQ(d.CharAt(24, 1), 'l');
  EXPECT_EQ(d.CharAt(25, 1), ' ');

  d.SetMode(DisplayMode::kFax640x480);
  d.PutPixel(3, 20, 6);  // text row 2
  d.Locate(30, 1);
  d.PrintLine("x");
  EXPECT_EQ(GreyOf(d, 3, 4), 6);  // moved up 16 pixel rows
  EXPECT_EQ(GreyOf(d, 3, 20), 0);
  EXPECT_EQ(d.CursorRow(), 30);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(GreyOf(d, x, 470), 0);  // the new bottom row is empty
}

TEST(Display, EraseBackRubsOutTheCellBeforeTheCursor) {
  Display d;
  d.SetMode(DisplayMode::kText80x25);
  d.Locate(4, 79);
  d.Print("xyz");
  d.EraseBack();
  EXPECT_EQ(d.CharAt(5, 1), ' ');
  EXPECT_EQ(d.CursorRow(), 5);
  EXPECT_EQ(d.CursorColumn(), 1);
  d.EraseBack();  // back across the line start
  EXPECT_EQ(d.CharAt(4, 80), ' ');
  EXPECT_EQ(d.CharAt(4, 79), 'x');
  EXPECT_EQ(d.CursorRow(), 4);
  EXPECT_EQ(d.CursorColumn(), 80);
}

TEST(Display, PlanarBlockHasTheStripLayoutAndRoundTrips) {
  Display d;
  d.SetMode(DisplayMode::kFax640x480);
  std::mt19937 rng(7);
  for (int y = 0; y < 120; ++y)
    for (int x = 128; x < 640; ++x) d.PutPixel(x, y, static_cast<std::uint8_t>(rng() & 15));
  std::vector<std::uint8_t> block(Display::PlanarBlockBytes(512, 120));
  ASSERT_EQ(block.size(), 30724u);
  d.GetPlanarBlock(128, 0, 512, 120, block.data());
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 4), (std::vector<std::uint8_t>{0, 2, 120, 0}));
  // Attribute of pixel x of row r = sum over planes p of bit (7 - x mod 8) of byte
  // 4 + 256 r + 64 p + x / 8, times 2^p.
  for (const auto [x, r] : {std::pair{0, 0}, {9, 0}, {511, 0}, {100, 57}, {255, 119}}) {
    int a = 0;
    for (int p = 0; p < 4; ++p) a |= ((block[4 + 256 * r + 64 * p + x / 8] >> (7 - x % 8)) & 1) << p;
    EXPECT_EQ(a, GreyOf(d, 128 + x, r)) << x << "," << r;
  }
  std::vector<std::uint8_t> before(640 * 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 640; ++x) before[y * 640 + x] = GreyOf(d, x, y);
  d.Clear();
  ASSERT_TRUE(d.PutPlanarBlock(128, 240, block.data(), block.size()));
  for (int y = 0; y < 120; ++y)
    for (int x = 128; x < 640; ++x) ASSERT_EQ(GreyOf(d, x, 240 + y), before[y * 640 + x]) << x << "," << y;
  EXPECT_EQ(GreyOf(d, 127, 240), 0);

  // A block that would reach outside the screen, or is shorter than its header, draws nothing.
  d.Clear();
  EXPECT_FALSE(d.PutPlanarBlock(128, 361, block.data(), block.size()));
  EXPECT_FALSE(d.PutPlanarBlock(129, 0, block.data(), block.size()));
  EXPECT_FALSE(d.PutPlanarBlock(128, 0, block.data(), block.size() - 1));
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(GreyOf(d, x, y), 0);
}

TEST(Display, SstvWindowIs65535BytesOfWhichTheFirst64000AreShown) {
  Display d;
  d.SetMode(DisplayMode::kSstv320x200);
  std::uint8_t* w = d.SstvWindow();
  EXPECT_EQ(Display::kSstvWindowBytes, 65535u);
  w[320 * 199 + 319] = 200;
  w[320 * 7 + 11] = 33;
  EXPECT_EQ(GreyOf(d, 319, 199), 200);
  EXPECT_EQ(GreyOf(d, 11, 7), 33);
  d.PutPixel(5, 6, 250);  // full bytes in this mode
  EXPECT_EQ(w[320 * 6 + 5], 250);
  w[64000] = 1;
  w[65534] = 2;
  d.Clear();  // clears the picture, keeps the hidden tail
  EXPECT_EQ(GreyOf(d, 319, 199), 0);
  EXPECT_EQ(w[64000], 1);
  EXPECT_EQ(w[65534], 2);
  d.SetMode(DisplayMode::kSstv320x200);  // selecting the mode clears the whole window
  EXPECT_EQ(w[64000], 0);
  EXPECT_EQ(w[65534], 0);
}

TEST(Display, DefaultPalettes) {
  Display d;
  auto is = [&](int i, int r, int g, int b) {
    const Rgb6 c = d.Palette(i);
    return c.r == r && c.g == g && c.b == b;
  };
  d.SetMode(DisplayMode::kFax640x480);
  EXPECT_TRUE(is(0, 0, 0, 0));
  EXPECT_TRUE(is(1, 0, 0, 42));
  EXPECT_TRUE(is(6, 42, 21, 0));  // brown
  EXPECT_TRUE(is(7, 42, 42, 42));
  EXPECT_TRUE(is(8, 21, 21, 21));
  EXPECT_TRUE(is(15, 63, 63, 63));
  d.SetPalettePacked(3, 0x0A141E);  // blue x 65536 + green x 256 + red
  EXPECT_TRUE(is(3, 30, 20, 10));
  d.SetMode(DisplayMode::kFax640x480);  // selecting a mode restores its default palette
  EXPECT_TRUE(is(3, 0, 42, 42));

  d.SetMode(DisplayMode::kSstv320x200);
  EXPECT_TRUE(is(15, 63, 63, 63));
  EXPECT_TRUE(is(16, 0, 0, 0));
  EXPECT_TRUE(is(23, 24, 24, 24));
  EXPECT_TRUE(is(31, 63, 63, 63));
  EXPECT_TRUE(is(32, 0, 0, 63));    // first hue ring: blue ...
  EXPECT_TRUE(is(40, 63, 0, 0));    // ... red ...
  EXPECT_TRUE(is(48, 0, 63, 0));    // ... green
  EXPECT_TRUE(is(56, 31, 31, 63));  // the paler ring
  EXPECT_TRUE(is(104, 0, 0, 28));   // the darker rings
  EXPECT_TRUE(is(176, 0, 0, 16));
  EXPECT_TRUE(is(247, 11, 12, 16));
  for (int i = 248; i < 256; ++i) EXPECT_TRUE(is(i, 0, 0, 0)) << i;
}

TEST(Display, RenderScalesSixBitComponentsRounded) {
  Display d;
  d.SetMode(DisplayMode::kSstv320x200);
  for (int c = 0; c < 64; ++c) {
    d.SetPalette(c, {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(63 - c), static_cast<std::uint8_t>(c)});
    d.PutPixel(c, 0, static_cast<std::uint8_t>(c));
  }
  std::vector<std::uint8_t> rgb;
  int w = 0, h = 0;
  d.Render(rgb, w, h);
  for (int c = 0; c < 64; ++c) {
    EXPECT_EQ(rgb[3 * c], std::lround(c * 255.0 / 63)) << c;
    EXPECT_EQ(rgb[3 * c + 1], std::lround((63 - c) * 255.0 / 63)) << c;
  }
  // Text mode: characters in their attribute's foreground on black.
  d.SetMode(DisplayMode::kText80x25);
  d.Print("#");
  d.Render(rgb, w, h);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool ink = kFont8x16['#'][y] & (0x80 >> x);
      EXPECT_EQ(rgb[3 * (y * 640 + x)], ink ? 170 : 0);  // attribute 7: 42 of 63
    }
}

}  // namespace
}  // namespace morvik
