#pragma once
// A picture's scans as they come, and its rows in colour: RGB scans straight, luminance and colour
// differences through the mode's matrix (Robot 12/36 sharing each colour difference between a
// pair of rows, PD sending two rows a sync), grey as one channel.
#include <cstdint>
#include <span>
#include <vector>

#include "modes/sstv_modes.h"

namespace morvik::decode {

class PicturePlanes {
 public:
  explicit PicturePlanes(const modes::SstvMode& mode);

  // Stores the values of a scan of transmitted line `line` (what and which row: the segment).
  void Put(int line, const modes::LineSegment& scan, std::span<const std::uint8_t> values);
  // Whether every component of picture row `row` has come.
  bool Complete(int row) const;
  // Row `row` as Channels() bytes a pixel (components not come read as black / neutral).
  void Row(int row, std::vector<std::uint8_t>& out) const;
  int Channels() const { return mode_.colour == modes::ColourSpace::kGrey ? 1 : 3; }
  // Moves rows: row r becomes row r + shift (rows moved out are dropped, rows moved in are empty).
  void Shift(int shift);

 private:
  int PlaneOf(modes::Component c) const;
  void Store(int plane, int row, std::span<const std::uint8_t> values);

  const modes::SstvMode& mode_;
  int width_, height_;
  std::vector<std::uint8_t> planes_[3];
  std::vector<std::uint8_t> have_;  // per row: a bit per plane stored
  std::uint8_t need_;
};

}  // namespace morvik::decode
