/*
 * Builds a picture of 24 flat patches together with a list of where each patch lies, and measures
 * how far another picture departs from it inside those patches. The areas are kept as fractions of
 * width and height, so one list serves a sent and a decoded picture of different sizes. CarriedBy
 * turns the sent picture into the one to score against when the mode drops colour, and
 * ScoreFlatAreas then walks the decoded pixels of each area.
 */
#include "support/colour_test_card.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morvik::test {
namespace {

constexpr int kColumns = 8, kRows = 3;

struct Patch {
  const char* name;
  std::array<std::uint8_t, 3> rgb;
};
// Row by row: saturated colours, middle colours, the grey wedge.
const Patch kPatches[kColumns * kRows] = {
    {"red", {255, 0, 0}},         {"yellow", {255, 255, 0}},    {"green", {0, 255, 0}},
    {"cyan", {0, 255, 255}},      {"blue", {0, 0, 255}},        {"magenta", {255, 0, 255}},
    {"orange", {255, 128, 0}},    {"violet", {128, 0, 255}},
    {"ochre", {200, 120, 40}},    {"steel", {60, 110, 170}},    {"olive", {120, 160, 60}},
    {"mauve", {160, 90, 140}},    {"teal", {50, 140, 130}},     {"skin", {210, 170, 140}},
    {"brick", {150, 60, 50}},     {"slate", {90, 100, 130}},
    {"grey 0", {0, 0, 0}},        {"grey 36", {36, 36, 36}},    {"grey 73", {73, 73, 73}},
    {"grey 109", {109, 109, 109}}, {"grey 146", {146, 146, 146}}, {"grey 182", {182, 182, 182}},
    {"grey 219", {219, 219, 219}}, {"grey 255", {255, 255, 255}},
};

}  // namespace

ColourTestCard MakeColourTestCard(int width, int height) {
  ColourTestCard card{RgbImage(width, height), {}};
  for (int k = 0; k < kColumns * kRows; ++k) {
    const int col = k % kColumns, row = k / kColumns;
    card.areas.push_back({kPatches[k].name, static_cast<double>(col) / kColumns, static_cast<double>(row) / kRows,
                          static_cast<double>(col + 1) / kColumns, static_cast<double>(row + 1) / kRows,
                          kPatches[k].rgb});
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer division gives the patch index straight from the pixel: at width 320, x = 39 gives
      // 0 and x = 40 gives 1, which matches the fractions col / 8 stored in the areas.
      const int col = std::min(kColumns - 1, x * kColumns / width), row = std::min(kRows - 1, y * kRows / height);
      const auto& rgb = kPatches[row * kColumns + col].rgb;
      std::copy(rgb.begin(), rgb.end(), card.picture.At(x, y));
    }
  return card;
}

ColourTestCard MakeColourTestCard(ColourMode mode) {
  const ColourModeInfo& m = ColourModeOf(mode);
  return MakeColourTestCard(m.width, m.height);
}

RgbImage Greyscale(const RgbImage& picture) {
  RgbImage out(picture.width, picture.height);
  for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    const double y = 0.299 * picture.rgb[i] + 0.587 * picture.rgb[i + 1] + 0.114 * picture.rgb[i + 2];
    // Rounding, not truncating, keeps a grey pixel at its own value when the weighted sum lands
    // just under it.
    const auto v = static_cast<std::uint8_t>(std::clamp(std::lround(y), 0L, 255L));
    out.rgb[i] = out.rgb[i + 1] = out.rgb[i + 2] = v;
  }
  return out;
}

RgbImage CarriedBy(ColourMode mode, const RgbImage& picture) {
  return ColourModeOf(mode).family == ColourFamily::kRobotBw ? Greyscale(picture) : picture;
}

FlatAreaScore ScoreFlatAreas(const RgbImage& sent, const RgbImage& decoded, const std::vector<FlatArea>& areas,
                             const FlatAreaScoring& s) {
  FlatAreaScore score;
  double total = 0;
  const int end_row = s.end_row < 0 ? decoded.height : std::min(s.end_row, decoded.height);
  for (const FlatArea& a : areas) {
    // The interior in decoded pixels.
    const double w = (a.x1 - a.x0) * decoded.width, h = (a.y1 - a.y0) * decoded.height;
    // The wider margin wins: a 40-pixel patch loses 0.2 * 40 = 8 on each side, so columns 40..79
    // are scored over 48..71.
    const double mx = std::max(s.margin_fraction * w, static_cast<double>(s.min_margin_pixels));
    const double my = std::max(s.margin_fraction * h, static_cast<double>(s.min_margin_pixels));
    const int x0 = static_cast<int>(std::ceil(a.x0 * decoded.width + mx));
    const int x1 = static_cast<int>(std::floor(a.x1 * decoded.width - mx));
    const int y0 = std::max(s.first_row, static_cast<int>(std::ceil(a.y0 * decoded.height + my)));
    const int y1 = std::min(end_row, static_cast<int>(std::floor(a.y1 * decoded.height - my)));
    double sum = 0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Maps pixel centres, not corners: from 640 decoded columns to 320 sent ones, x = 1 gives
        // 1.5 / 2 = 0.75, so column 0.
        const int sx = std::min(sent.width - 1, static_cast<int>((x + 0.5) * sent.width / decoded.width));
        const int sy = std::min(sent.height - 1, static_cast<int>((y + 0.5) * sent.height / decoded.height));
        const std::uint8_t* p = sent.At(sx, sy);
        const std::uint8_t* q = decoded.At(x, y);
        for (int c = 0; c < 3; ++c) sum += std::abs(static_cast<int>(p[c]) - static_cast<int>(q[c]));
        ++n;
      }
    score.area_errors.push_back(n ? sum / (3.0 * static_cast<double>(n)) : -1);
    total += sum;
    score.pixels += n;
  }
  // The mean is weighted by pixels, so larger areas count for more than in an average of
  // area_errors. With nothing scored it is 0, the same as a perfect match, and only pixels tells
  // the two apart.
  score.mean_error = score.pixels ? total / (3.0 * static_cast<double>(score.pixels)) : 0;
  return score;
}

}  // namespace morvik::test
