/*
 * Converts between RGB or grey images and the station's two screen forms. Incoming pictures are
 * reduced to luminance, then scaled to 0..60 for SSTV or 0..15 for fax; outgoing ones pass through
 * SixBitToByte, which stretches 0..63 over a full byte. Nothing here checks image sizes, so the
 * caller has to supply RGB pictures that already have the expected width and height.
 */
#include "picture/station_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik::picture {
namespace {

// Left edges of the pictures that the station's receptions and sends place on the screen.
constexpr int kPictureStarts[] = {15, 37, 44, 57};
constexpr int kSend36Left = 64;
// Marks that are not picture: the key legend (columns 0..23 of rows 0..71) and the reception's
// code lines (columns 0..15).
constexpr int kLegendRight = 24, kLegendBottom = 72, kCodeLinesRight = 16;

// v has to be 0..63: 64 would give 259 and wrap in the cast. The SSTV white, 60, gives 243.
std::uint8_t SixBitToByte(int v) { return static_cast<std::uint8_t>(std::lround(v * 255.0 / 63.0)); }

}  // namespace

double Luminance(const std::uint8_t* rgb) { return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]; }

SstvWindow StvScreenOf(const Image& rgb, const SstvSendArea& area) {
  SstvWindow screen = PreparedSstvScreen();
  for (int r = 0; r < area.rows; ++r)
    for (int c = 0; c < area.columns; ++c) {
      const auto grey = static_cast<std::uint8_t>(std::lround(Luminance(rgb.At(c, r)) * kSstvWhite / 255.0));
      const int x = area.first_x + c * area.column_step, y = r * area.row_step;
      for (int dy = 0; dy < area.row_step; ++dy)
        for (int dx = 0; dx < area.column_step; ++dx)
          screen[static_cast<std::size_t>((y + dy) * kSstvScreenWidth + x + dx)] = grey;
    }
  return screen;
}

Image FaxStepsOf(const Image& rgb, bool dither) {
  constexpr double kStepsPerLevel = (kFaxGreySteps - 1) / 255.0;
  Image steps(kFaxWidth, kFaxHeight, 1);
  // Error carried to this row and the next, in steps, with a margin column each side.
  std::vector<double> here(kFaxWidth + 2, 0.0), below(kFaxWidth + 2, 0.0);
  for (int y = 0; y < kFaxHeight; ++y) {
    std::fill(below.begin(), below.end(), 0.0);
    for (int x = 0; x < kFaxWidth; ++x) {
      // Entry x + 1 belongs to column x, so the shares for columns -1 and 512 fall into the
      // margins and need no test.
      const double want = Luminance(rgb.At(x, y)) * kStepsPerLevel + (dither ? here[x + 1] : 0.0);
      const int step = static_cast<int>(std::clamp<long>(std::lround(want), 0, kFaxGreySteps - 1));
      steps.Row(y)[x] = static_cast<std::uint8_t>(step);
      if (dither) {
        // With want 7.4 the step is 7 and 0.4 is left over: 0.175 goes to the right, and 0.075,
        // 0.125 and 0.025 to the three pixels below.
        const double e = want - step;
        here[x + 2] += e * 7 / 16;
        below[x] += e * 3 / 16;
        below[x + 1] += e * 5 / 16;
        below[x + 2] += e * 1 / 16;
      }
    }
    std::swap(here, below);
  }
  return steps;
}

Image PictureOfStvScreen(const SstvWindow& screen) {
  const auto at = [&](int x, int y) { return screen[static_cast<std::size_t>(y * kSstvScreenWidth + x)]; };
  int first = kSend36Left;  // the leftmost column left of 64 holding anything but marks
  // Columns 16..23 are searched only from row 72 down, below the legend; the search ends at the
  // first column with a nonzero pixel.
  for (int x = kCodeLinesRight; x < kSend36Left && first == kSend36Left; ++x)
    for (int y = x < kLegendRight ? kLegendBottom : 0; y < kSstvScreenHeight; ++y)
      if (at(x, y) != 0) {
        first = x;
        break;
      }
  int left = kSend36Left;
  if (first < kSend36Left) {
    // Takes the nearest start at or left of the first lit column, which keeps dark columns at the
    // picture's edge: first = 50 gives 44. The loop relies on kPictureStarts being in ascending
    // order.
    left = kPictureStarts[0];
    for (int s : kPictureStarts)
      if (s <= first) left = s;
  }
  Image out(kSstvScreenWidth - left, kSstvScreenHeight, 1);
  for (int y = 0; y < kSstvScreenHeight; ++y)
    for (int x = left; x < kSstvScreenWidth; ++x)
      out.Row(y)[x - left] = SixBitToByte(std::min<int>(at(x, y), kSstvPaletteMax));
  return out;
}

Image PictureOfFaxSteps(const Image& steps) {
  Image out(steps.width, steps.height, 1);
  for (std::size_t i = 0; i < steps.pixels.size(); ++i) out.pixels[i] = SixBitToByte(4 * (steps.pixels[i] & 0x0F));
  return out;
}

// A factor of 1 or less returns the image unchanged. With factor 3, output columns 3..5 all come
// from input column 1.
Image Magnify(const Image& image, int factor) {
  if (factor <= 1) return image;
  Image out(image.width * factor, image.height * factor, image.channels);
  const int c = image.channels;
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* in = image.Row(y / factor);
    std::uint8_t* o = out.Row(y);
    for (int x = 0; x < out.width; ++x) std::copy_n(in + (x / factor) * c, c, o + x * c);
  }
  return out;
}

}  // namespace morvik::picture
