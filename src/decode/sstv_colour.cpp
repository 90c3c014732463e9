/*
 * Gathers decoded scans into up to three byte planes and turns a picture row into grey or RGB
 * bytes on request. Put works out which rows a scan covers and Store copies it there, setting that
 * plane's bit for the row. Complete compares those bits with the ones the colour space needs,
 * while Row reads the planes whatever the bits say. Shift moves planes and bits together, so the
 * two stay in step.
 */
#include "decode/sstv_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvik::decode {

using modes::ColourSpace;
using modes::Component;

// Holds `mode` by reference, so it must outlive this object. The 7 in need_ is the bits of planes
// 0, 1 and 2; grey needs bit 0 alone.
PicturePlanes::PicturePlanes(const modes::SstvMode& mode)
    : mode_(mode), width_(mode.width_px), height_(mode.height_px),
      have_(static_cast<std::size_t>(mode.height_px), 0),
      need_(mode.colour == ColourSpace::kGrey ? 1 : 7) {
  const std::size_t size = static_cast<std::size_t>(width_) * height_;
  // Grey leaves planes 1 and 2 empty, which Store and Shift skip. Colour differences start at 128,
  // their zero.
  for (int p = 0; p < (mode.colour == ColourSpace::kGrey ? 1 : 3); ++p)
    planes_[p].assign(size, p > 0 && mode.colour == ColourSpace::kYCbCr ? 128 : 0);
}

int PicturePlanes::PlaneOf(Component c) const {
  switch (c) {
    case Component::kR:
    case Component::kY: return 0;
    case Component::kG:
    case Component::kCb: return 1;
    case Component::kB:
    case Component::kCr: return 2;
    case Component::kTone: break;
  }
  return -1;
}

void PicturePlanes::Store(int plane, int row, std::span<const std::uint8_t> values) {
  // The plane is tested for -1 (a tone) before it is used as an index.
  if (row < 0 || row >= height_ || plane < 0 || planes_[plane].empty()) return;
  // A short scan leaves the rest of the row as it was, yet the row still counts as stored.
  std::memcpy(planes_[plane].data() + static_cast<std::size_t>(row) * width_, values.data(),
              std::min<std::size_t>(values.size(), static_cast<std::size_t>(width_)));
  have_[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(1 << plane);
}

void PicturePlanes::Put(int line, const modes::LineSegment& scan, std::span<const std::uint8_t> values) {
  const int plane = PlaneOf(scan.what);
  const int row = line * mode_.rows_per_line + scan.row;
  const bool chroma = scan.what == Component::kCr || scan.what == Component::kCb;
  if (chroma && mode_.rows_per_line == 2) {  // PD: both rows of the sync share it
    Store(plane, line * 2, values);
    Store(plane, line * 2 + 1, values);
  } else if (chroma && mode_.layout == modes::SstvLayout::kRobotColour && !mode_.chroma_every_line) {
    const int pair = line - line % 2;  // R-Y on the even line, B-Y on the odd one, for both
    Store(plane, pair, values);
    Store(plane, pair + 1, values);
  } else {
    Store(plane, row, values);
  }
}

bool PicturePlanes::Complete(int row) const {
  return row >= 0 && row < height_ && (have_[static_cast<std::size_t>(row)] & need_) == need_;
}

void PicturePlanes::Row(int row, std::vector<std::uint8_t>& out) const {
  const std::size_t at = static_cast<std::size_t>(row) * width_;
  out.resize(static_cast<std::size_t>(width_) * Channels());
  // Clamped first, as the matrix can leave 0..255 and 260 would wrap to 4.
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  if (mode_.colour == ColourSpace::kGrey) {
    for (int x = 0; x < width_; ++x) out[static_cast<std::size_t>(x)] = byte(modes::YccToRgb({.y = double(planes_[0][at + x]), .cb = 128, .cr = 128}).g);
    return;
  }
  for (int x = 0; x < width_; ++x) {
    const std::size_t i = at + static_cast<std::size_t>(x);
    std::uint8_t* o = out.data() + 3 * static_cast<std::size_t>(x);
    if (mode_.colour == ColourSpace::kRgb) {
      o[0] = planes_[0][i], o[1] = planes_[1][i], o[2] = planes_[2][i];
    } else {
      const modes::Rgb c = modes::YccToRgb({.y = double(planes_[0][i]), .cb = double(planes_[1][i]),
                                            .cr = double(planes_[2][i])});
      o[0] = byte(c.r), o[1] = byte(c.g), o[2] = byte(c.b);
    }
  }
}

void PicturePlanes::Shift(int shift) {
  if (shift == 0) return;
  const std::size_t w = static_cast<std::size_t>(width_);
  for (auto& plane : planes_) {
    if (plane.empty()) continue;
    // A fresh buffer, so no row is overwritten before it is moved, whichever way the shift goes.
    std::vector<std::uint8_t> moved(plane.size(), &plane == &planes_[0] || mode_.colour != ColourSpace::kYCbCr ? 0 : 128);
    for (int r = 0; r < height_; ++r) {
      const int to = r + shift;
      if (to >= 0 && to < height_) std::memcpy(moved.data() + to * w, plane.data() + r * w, w);
    }
    plane.swap(moved);
  }
  // Rows moved in have no bits set, so they are incomplete until their scans are stored.
  std::vector<std::uint8_t> have(have_.size(), 0);
  for (int r = 0; r < height_; ++r)
    if (r + shift >= 0 && r + shift < height_) have[static_cast<std::size_t>(r + shift)] = have_[static_cast<std::size_t>(r)];
  have_.swap(have);
}

}  // namespace morvik::decode
