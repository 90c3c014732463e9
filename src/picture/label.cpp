/*
 * Paints text into the picture's own samples. Length and drawing both count Latin-1 bytes, one a
 * character, so LabelLength minus DrawLabel's result is what was cut. The black box goes down
 * before the white glyphs, which it would otherwise cover.
 */
#include "picture/label.h"

#include <algorithm>
#include <cmath>

#include "platform/screen/font.h"
#include "platform/input/latin1.h"

namespace morvik::picture {
namespace {
constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
constexpr int kRowsPerScale = 150;  // a 256-row picture gets letters 32 rows high
constexpr int kMarginGlyphPixels = 2;
}  // namespace

int LabelScale(int width, int height) {
  // A shorter side of 256 gives 1.71, rounded to 2; below 75 the quotient rounds to 0 and is
  // raised to 1.
  return std::max(1, static_cast<int>(std::lround(std::min(width, height) / static_cast<double>(kRowsPerScale))));
}

int LabelLength(const std::string& text) { return static_cast<int>(Latin1FromUtf8(text).size()); }

int DrawLabel(Image& image, const std::string& text) {
  const std::string latin1 = Latin1FromUtf8(text);
  if (latin1.empty()) return 0;
  const int k = LabelScale(image.width, image.height), margin = kMarginGlyphPixels * k;
  // Two margins pad the box and the third stays free beside it: 320 x 256 gives (320 - 12) / 16 =
  // 19 characters.
  const int fits = std::max(0, (image.width - 3 * margin) / (kGlyphWidth * k));
  const int chars = std::min<int>(static_cast<int>(latin1.size()), fits);
  if (chars == 0) return 0;
  const int box_w = std::min(image.width, chars * kGlyphWidth * k + 2 * margin);
  const int box_h = std::min(image.height, kGlyphHeight * k + 2 * margin);
  const auto put = [&](int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::fill_n(image.At(x, y), image.channels, v);
  };
  for (int y = 0; y < box_h; ++y)
    for (int x = 0; x < box_w; ++x) put(x, y, 0);
  for (int c = 0; c < chars; ++c) {
    // Unsigned, since a signed char from 0x80 up would index before the font table.
    const unsigned char ch = static_cast<unsigned char>(latin1[static_cast<std::size_t>(c)]);
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int b = 0; b < kGlyphWidth; ++b) {
        if (!(kFont8x16[ch][r] & (0x80u >> b))) continue;
        const int x0 = margin + (c * kGlyphWidth + b) * k, y0 = margin + r * k;
        for (int dy = 0; dy < k; ++dy)
          for (int dx = 0; dx < k; ++dx) put(x0 + dx, y0 + dy, 255);
      }
  }
  return chars;
}

}  // namespace morvik::picture
