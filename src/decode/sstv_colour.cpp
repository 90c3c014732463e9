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

namespace {

// The blend: the ring of eight neighbours first (the diagonal ones at kDiagonal), the ring around
// it at kOuterRing only while the weight gathered stays under kLeastWeight (a pixel's full trust is
// 1); a line's noise pulls at most kGrainPull.
constexpr int kRings = 2;
constexpr double kDiagonal = 0.5, kOuterRing = 0.5;
constexpr double kLeastWeight = 0.35;
constexpr double kGrainPull = 1.0;
// Rows with a trust floor (noise deeper than the reliabilities can sort) blend over kDeepRings
// rings, each outer one at kDeepOuterRing: a wider mean there keeps more of the picture's shapes
// than the grain a 3 x 3 one leaves.
constexpr int kDeepRings = 3;
constexpr double kDeepOuterRing = 1.0;

}  // namespace

PicturePlanes::PicturePlanes(const modes::SstvMode& mode)
    : mode_(mode), width_(mode.width_px), height_(mode.height_px),
      have_(static_cast<std::size_t>(mode.height_px), 0),
      need_(mode.colour == ColourSpace::kGrey ? 1 : 7) {
  const std::size_t size = static_cast<std::size_t>(width_) * height_;
  for (int p = 0; p < (mode.colour == ColourSpace::kGrey ? 1 : 3); ++p) {
    planes_[p].assign(size, p > 0 && mode.colour == ColourSpace::kYCbCr ? 128 : 0);
    trust_[p].assign(size, 255);
  }
  grain_.assign(static_cast<std::size_t>(height_), 0);
  floor_.assign(static_cast<std::size_t>(height_), 0);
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

void PicturePlanes::Store(int plane, int row, std::span<const std::uint8_t> values,
                          std::span<const std::uint8_t> reliability, std::uint8_t grain, std::uint8_t floor) {
  if (row < 0 || row >= height_ || plane < 0 || planes_[plane].empty()) return;
  const std::size_t at = static_cast<std::size_t>(row) * width_;
  const std::size_t n = std::min<std::size_t>(values.size(), static_cast<std::size_t>(width_));
  std::memcpy(planes_[plane].data() + at, values.data(), n);
  if (reliability.size() >= n) std::memcpy(trust_[plane].data() + at, reliability.data(), n);
  grain_[static_cast<std::size_t>(row)] = grain;
  floor_[static_cast<std::size_t>(row)] = floor;
  have_[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(1 << plane);
}

void PicturePlanes::Put(int line, const modes::LineSegment& scan, std::span<const std::uint8_t> values,
                        std::span<const std::uint8_t> reliability, std::uint8_t grain, std::uint8_t floor) {
  const int plane = PlaneOf(scan.what);
  const int row = line * mode_.rows_per_line + scan.row;
  const bool chroma = scan.what == Component::kCr || scan.what == Component::kCb;
  if (chroma && mode_.rows_per_line == 2) {  // PD: both rows of the sync share it
    Store(plane, line * 2, values, reliability, grain, floor);
    Store(plane, line * 2 + 1, values, reliability, grain, floor);
  } else if (chroma && mode_.layout == modes::SstvLayout::kRobotColour && !mode_.chroma_every_line) {
    const int pair = line - line % 2;  // R-Y on the even line, B-Y on the odd one, for both
    Store(plane, pair, values, reliability, grain, floor);
    Store(plane, pair + 1, values, reliability, grain, floor);
  } else {
    Store(plane, row, values, reliability, grain, floor);
  }
}

double PicturePlanes::Blended(int plane, int row, int x, bool& trusted) const {
  const std::size_t w = static_cast<std::size_t>(width_);
  const std::size_t i = static_cast<std::size_t>(row) * w + static_cast<std::size_t>(x);
  const std::uint8_t* v = planes_[plane].data();
  const std::uint8_t* q = trust_[plane].data();
  const int own = q[i], grain = grain_[static_cast<std::size_t>(row)], floor = floor_[static_cast<std::size_t>(row)];
  trusted = true;
  if (own == 255 && grain == 0) return v[i];
  // The neighbours' pull: the line's noise, and whatever trust the pixel lacks. Sums in units of
  // a full trust (255).
  const double pull = grain / 255.0 * kGrainPull + (255 - own) / 255.0;
  double sum = static_cast<double>(own) * v[i], weight = own;
  // Colour differences shared by a pair of rows: the rows above and below are the next pairs'.
  const bool paired = plane > 0 && mode_.colour == ColourSpace::kYCbCr &&
                      (mode_.rows_per_line == 2 || (mode_.layout == modes::SstvLayout::kRobotColour && !mode_.chroma_every_line));
  const int step = paired ? 2 : 1;
  // Under a trust floor the noise is so deep that the blend always takes the wider rings.
  const int rings = floor > 0 ? kDeepRings : kRings;
  for (int ring = 1; ring <= rings; ++ring) {
    long straight = 0, straight_weight = 0, slant = 0, slant_weight = 0;
    for (int dy = -ring; dy <= ring; ++dy) {
      const int r = row + dy * step;
      if (!Has(plane, r)) continue;
      const std::size_t at = static_cast<std::size_t>(r) * w;
      const bool edge_row = dy == -ring || dy == ring;
      for (int dx = -ring; dx <= ring; dx += edge_row ? 1 : 2 * ring) {
        const int xx = x + dx;
        if (xx < 0 || xx >= width_ || (dx == 0 && dy == 0)) continue;
        const int t = std::max<int>(q[at + static_cast<std::size_t>(xx)], floor), value = v[at + static_cast<std::size_t>(xx)];
        if (dx != 0 && dy != 0)
          slant += t * value, slant_weight += t;
        else
          straight += t * value, straight_weight += t;
      }
    }
    const double k = pull * (ring == 1 ? 1.0 : floor > 0 ? kDeepOuterRing : kOuterRing);
    sum += k * (static_cast<double>(straight) + kDiagonal * static_cast<double>(slant));
    weight += k * (static_cast<double>(straight_weight) + kDiagonal * static_cast<double>(slant_weight));
    if (weight >= kLeastWeight * 255 && (floor == 0 || ring == rings)) return sum / weight;
  }
  trusted = false;
  return v[i];
}

bool PicturePlanes::Complete(int row) const {
  return row >= 0 && row < height_ && (have_[static_cast<std::size_t>(row)] & need_) == need_;
}

void PicturePlanes::Row(int row, std::vector<std::uint8_t>& out, modes::Levels levels) const {
  out.resize(static_cast<std::size_t>(width_) * Channels());
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); };
  bool trusted[3];
  if (mode_.colour == ColourSpace::kGrey) {
    for (int x = 0; x < width_; ++x)
      out[static_cast<std::size_t>(x)] =
          byte(modes::YccToRgb({.y = Blended(0, row, x, trusted[0]), .cb = 128, .cr = 128}, levels).g);
    return;
  }
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
  const bool quiet = grain_[static_cast<std::size_t>(row)] == 0;
  for (int x = 0; x < width_; ++x) {
    std::uint8_t* o = out.data() + 3 * static_cast<std::size_t>(x);
    const std::size_t i = at + static_cast<std::size_t>(x);
    if (quiet && trust_[0][i] == 255 && trust_[1][i] == 255 && trust_[2][i] == 255) {
      if (mode_.colour == ColourSpace::kRgb) {
        o[0] = planes_[0][i], o[1] = planes_[1][i], o[2] = planes_[2][i];
      } else {
        const modes::Rgb rgb = modes::YccToRgb({.y = double(planes_[0][i]), .cb = double(planes_[1][i]),
                                                .cr = double(planes_[2][i])}, levels);
        o[0] = byte(rgb.r), o[1] = byte(rgb.g), o[2] = byte(rgb.b);
      }
      continue;
    }
    double c[3];
    for (int p = 0; p < 3; ++p) {
      trusted[p] = true;
      c[p] = Blended(p, row, x, trusted[p]);
    }
    if (mode_.colour == ColourSpace::kRgb) {
      // A component with nothing reliable near takes the others' mean (grey where none is).
      double sum = 0;
      int n = 0;
      for (int p = 0; p < 3; ++p)
        if (trusted[p]) sum += c[p], ++n;
      const double grey = n ? sum / n : (c[0] + c[1] + c[2]) / 3;
      for (int p = 0; p < 3; ++p) o[p] = byte(trusted[p] ? c[p] : grey);
    } else {
      const modes::Rgb rgb =
          modes::YccToRgb({.y = c[0], .cb = trusted[1] ? c[1] : 128.0, .cr = trusted[2] ? c[2] : 128.0}, levels);
      o[0] = byte(rgb.r), o[1] = byte(rgb.g), o[2] = byte(rgb.b);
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
  for (auto& plane : trust_) {
    if (plane.empty()) continue;
    std::vector<std::uint8_t> moved(plane.size(), 255);
    for (int r = 0; r < height_; ++r) {
      const int to = r + shift;
      if (to >= 0 && to < height_) std::memcpy(moved.data() + to * w, plane.data() + r * w, w);
    }
    plane.swap(moved);
  }
  std::vector<std::uint8_t> grain(grain_.size(), 0);
  for (int r = 0; r < height_; ++r)
    if (r + shift >= 0 && r + shift < height_) grain[static_cast<std::size_t>(r + shift)] = grain_[static_cast<std::size_t>(r)];
  grain_.swap(grain);
  std::vector<std::uint8_t> floor(floor_.size(), 0);
  for (int r = 0; r < height_; ++r)
    if (r + shift >= 0 && r + shift < height_) floor[static_cast<std::size_t>(r + shift)] = floor_[static_cast<std::size_t>(r)];
  floor_.swap(floor);
  std::vector<std::uint8_t> have(have_.size(), 0);
  for (int r = 0; r < height_; ++r)
    if (r + shift >= 0 && r + shift < height_) have[static_cast<std::size_t>(r + shift)] = have_[static_cast<std::size_t>(r)];
  have_.swap(have);
}

}  // namespace morvik::decode
