#include "decode/sstv_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace morvik::decode {
namespace {

// Telling the levels: values at or past these lie beyond a studio sender's black and white (16,
// 235) by more than a clean signal's spread; values within kAtStudio of those sit at them.
constexpr int kStudioBlack = 16, kStudioWhite = 235, kAtStudio = 5;
constexpr int kBeyondBlack = 7, kBeyondWhite = 245;
constexpr double kLeastBeyondShare = 0.02, kSpillShare = 0.5;

}  // namespace

using modes::ColourSpace;
using modes::Component;

PicturePlanes::PicturePlanes(const modes::SstvMode& mode)
    : mode_(mode), width_(mode.width_px), height_(mode.height_px),
      have_(static_cast<std::size_t>(mode.height_px), 0),
      need_(mode.colour == ColourSpace::kGrey ? 1 : 7) {
  const std::size_t size = static_cast<std::size_t>(width_) * height_;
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
    case Component::kTone:
    case Component::kHold: break;
  }
  return -1;
}

void PicturePlanes::Store(int plane, int row, std::span<const std::uint8_t> values) {
  if (row < 0 || row >= height_ || plane < 0 || planes_[plane].empty()) return;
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

void PicturePlanes::Row(int row, std::vector<std::uint8_t>& out, modes::Levels levels) const {
  const std::size_t at = static_cast<std::size_t>(row) * width_;
  out.resize(static_cast<std::size_t>(width_) * Channels());
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  if (mode_.colour == ColourSpace::kGrey) {
    for (int x = 0; x < width_; ++x) out[static_cast<std::size_t>(x)] = byte(modes::YccToRgb({.y = double(planes_[0][at + x]), .cb = 128, .cr = 128}, levels).g);
    return;
  }
  for (int x = 0; x < width_; ++x) {
    const std::size_t i = at + static_cast<std::size_t>(x);
    std::uint8_t* o = out.data() + 3 * static_cast<std::size_t>(x);
    if (mode_.colour == ColourSpace::kRgb) {
      o[0] = planes_[0][i], o[1] = planes_[1][i], o[2] = planes_[2][i];
    } else {
      const modes::Rgb c = modes::YccToRgb({.y = double(planes_[0][i]), .cb = double(planes_[1][i]),
                                            .cr = double(planes_[2][i])}, levels);
      o[0] = byte(c.r), o[1] = byte(c.g), o[2] = byte(c.b);
    }
  }
}

modes::Levels PicturePlanes::TellLevels(int from, int to) const {
  // Near each end of the scale, the values past a studio sender's limits against those at them:
  // noise spreads a studio black (16) a little either way, a full-range black (0) piles up at 0
  // and a full-range picture's smooth shades run on past the limits.
  long beyond = 0, at = 0, rows = 0;
  std::array<long, 256> count{};
  for (int r = std::max(0, from); r < std::min(to, height_); ++r) {
    if (!Complete(r)) continue;
    ++rows;
    const std::uint8_t* y = planes_[0].data() + static_cast<std::size_t>(r) * width_;
    for (int x = 0; x < width_; ++x) ++count[y[x]];
  }
  const auto sum = [&](int a, int b) {
    long n = 0;
    for (int v = a; v <= b; ++v) n += count[static_cast<std::size_t>(v)];
    return n;
  };
  beyond = sum(0, kBeyondBlack) + sum(kBeyondWhite, 255);
  at = sum(kStudioBlack - kAtStudio, kStudioBlack + kAtStudio) + sum(kStudioWhite - kAtStudio, kStudioWhite + kAtStudio);
  const long pixels = rows * width_;
  // A share of the picture past the limits (a clean studio picture has a few edge pixels there),
  // and more than noise spills from the values at them.
  if (pixels > 0 && beyond >= kLeastBeyondShare * static_cast<double>(pixels) && beyond >= kSpillShare * static_cast<double>(at))
    return modes::Levels::kFull;
  return modes::Levels::kStudio;
}

void PicturePlanes::Shift(int shift) {
  if (shift == 0) return;
  const std::size_t w = static_cast<std::size_t>(width_);
  for (auto& plane : planes_) {
    if (plane.empty()) continue;
    std::vector<std::uint8_t> moved(plane.size(), &plane == &planes_[0] || mode_.colour != ColourSpace::kYCbCr ? 0 : 128);
    for (int r = 0; r < height_; ++r) {
      const int to = r + shift;
      if (to >= 0 && to < height_) std::memcpy(moved.data() + to * w, plane.data() + r * w, w);
    }
    plane.swap(moved);
  }
  std::vector<std::uint8_t> have(have_.size(), 0);
  for (int r = 0; r < height_; ++r)
    if (r + shift >= 0 && r + shift < height_) have[static_cast<std::size_t>(r + shift)] = have_[static_cast<std::size_t>(r)];
  have_.swap(have);
}

}  // namespace morvik::decode
