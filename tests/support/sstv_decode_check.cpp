/*
 * Runs recorded audio through the SSTV decoder and measures how well a known card of colour
 * patches comes back. The decoder's callbacks fill a recorder, which keeps one entry per picture
 * and counts events that arrive with no picture open. The card and the error measure share one
 * patch grid, so the error can skip the borders between patches, where colours blend.
 */
#include "support/sstv_decode_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode/sstv_decoder.h"

namespace morvik::test {
namespace {

constexpr int kPatchColumns = 4, kPatchRows = 3;
constexpr std::uint8_t kPatches[kPatchRows * kPatchColumns][3] = {
    {255, 0, 0},   {0, 255, 0},     {0, 0, 255},    {255, 255, 255},
    {0, 0, 0},     {128, 128, 128}, {255, 255, 0},  {0, 255, 255},
    {210, 160, 130}, {90, 150, 220}, {255, 0, 255}, {60, 60, 60},
};

}  // namespace

// Rows start black and not final, so a row never delivered stays zero. A start while the last
// picture is still open is not counted as out of order; later lines simply go to the new picture.
void PictureRecorder::PictureStarted(const decode::PictureStart& s) {
  DecodedPicture p;
  p.start = s;
  p.pixels.assign(static_cast<std::size_t>(s.width) * s.height * s.channels, 0);
  p.final_rows.assign(static_cast<std::size_t>(s.height), 0);
  pictures.push_back(std::move(p));
}

void PictureRecorder::LineReady(int row, std::span<const std::uint8_t> pixels, bool final) {
  if (pictures.empty() || pictures.back().ended) {
    ++events_out_of_order;
    return;
  }
  DecodedPicture& p = pictures.back();
  const std::size_t row_bytes = static_cast<std::size_t>(p.start.width) * p.start.channels;
  if (row < 0 || row >= p.start.height || pixels.size() != row_bytes) {
    ++events_out_of_order;
    return;
  }
  // Any line for a row already marked final sets this, even with identical bytes; previews may be
  // overwritten freely.
  if (p.final_rows[static_cast<std::size_t>(row)]) p.final_changed = true;
  std::copy(pixels.begin(), pixels.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(row * row_bytes));
  if (final) p.final_rows[static_cast<std::size_t>(row)] = 1, ++p.finals;
  else ++p.previews;
}

void PictureRecorder::PictureEnded(const decode::PictureEnd& e) {
  if (pictures.empty() || pictures.back().ended) {
    ++events_out_of_order;
    return;
  }
  pictures.back().end = e;
  pictures.back().ended = true;
}

std::vector<DecodedPicture> DecodeSstv(const std::vector<float>& samples, int sample_rate,
                                       const std::string& forced_mode, std::size_t block) {
  PictureRecorder rec;
  decode::SstvOptions o;
  o.forced_mode = forced_mode;
  auto d = decode::MakeSstvDecoder(sample_rate, rec, o);
  // The last block is cut to what remains. `block` must be above zero, or the loop never advances.
  for (std::size_t i = 0; i < samples.size(); i += block) d->Feed(samples.data() + i, std::min(block, samples.size() - i));
  d->Finish();
  return rec.pictures;
}

RgbImage PatchCard(int width, int height) {
  RgbImage img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // At 320x256, pixel (200, 128) gives row 1 and column 2, so index 6, yellow.
      const int i = (y * kPatchRows / height) * kPatchColumns + x * kPatchColumns / width;
      std::copy(kPatches[i], kPatches[i] + 3, img.At(x, y));
    }
  return img;
}

// Mean absolute error per compared component, over rows first_row up to but not including end_row;
// a negative end_row means the full height.
double PatchError(const RgbImage& card, const DecodedPicture& got, int margin_px, int margin_rows, int first_row,
                  int end_row) {
  const int w = got.start.width, h = got.start.height, ch = got.start.channels;
  if (end_row < 0) end_row = h;
  double sum = 0;
  long count = 0;
  for (int y = first_row; y < end_row; ++y) {
    const int py = y * kPatchRows / h;
    // Rounding up gives the first row that the division above puts in each patch: with h = 256,
    // patch row 1 spans 86 to 170.
    const int y0 = (py * h + kPatchRows - 1) / kPatchRows, y1 = ((py + 1) * h + kPatchRows - 1) / kPatchRows;
    if (y < y0 + margin_rows || y >= y1 - margin_rows) continue;
    for (int x = 0; x < w; ++x) {
      const int px = x * kPatchColumns / w;
      const int x0 = (px * w + kPatchColumns - 1) / kPatchColumns, x1 = ((px + 1) * w + kPatchColumns - 1) / kPatchColumns;
      if (x < x0 + margin_px || x >= x1 - margin_px) continue;
      const std::uint8_t* want = card.At(x * card.width / w, y * card.height / h);
      const std::uint8_t* have = got.pixels.data() + (static_cast<std::size_t>(y) * w + x) * ch;
      if (ch == 3) {
        for (int c = 0; c < 3; ++c) sum += std::abs(int(want[c]) - int(have[c]));
        count += 3;
      } else {
        // A one-channel picture is compared with the card's BT.601 luma.
        const double grey = 0.299 * want[0] + 0.587 * want[1] + 0.114 * want[2];
        sum += std::abs(grey - have[0]);
        ++count;
      }
    }
  }
  // With nothing compared, the largest possible error is returned, so an empty range cannot pass
  // as a match.
  return count ? sum / static_cast<double>(count) : 255.0;
}

}  // namespace morvik::test
