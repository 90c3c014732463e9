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

  // Stores the values of a scan of transmitted line `line` (what and which row: the segment), with
  // each value's reliability (0..255; none given: the ones stored before stay, full trust where
  // none was), how much the line's noise asks its rows to lean on their neighbours (`grain`,
  // 0..255) and the least trust its rows' blend gives a neighbour (`floor`, 0..255: in noise so
  // deep that nearly every value is doubtful, the doubtful neighbours' mean still beats the value
  // alone).
  void Put(int line, const modes::LineSegment& scan, std::span<const std::uint8_t> values,
           std::span<const std::uint8_t> reliability = {}, std::uint8_t grain = 0, std::uint8_t floor = 0);
  // Whether every component of picture row `row` has come.
  bool Complete(int row) const;
  // Row `row` as Channels() bytes a pixel (components not come read as black / neutral), the
  // luminance read at `levels`. A value not fully trusted, or in a noisy line, is blended with its
  // neighbours across and above and below (for colour differences a pair of rows shares, the next
  // pairs' rows), each weighted by its reliability, so a burst takes its values from the reliable
  // pixels around it and steady noise comes out as fine grain rather than streaks along the line.
  // Where nothing near is reliable the colour is greyed (luminance as it came).
  void Row(int row, std::vector<std::uint8_t>& out, modes::Levels levels = modes::Levels::kStudio) const;
  // The luminance scale the sender used, told from where the luminance of the complete rows
  // `from`..`to` - 1 lies: a studio-level sender keeps black at 16 and white at 235, a full-range
  // one goes on to 0 and 255. Studio where the picture does not tell.
  modes::Levels TellLevels(int from, int to) const;
  int Channels() const { return mode_.colour == modes::ColourSpace::kGrey ? 1 : 3; }
  // Moves rows: row r becomes row r + shift (rows moved out are dropped, rows moved in are empty).
  void Shift(int shift);

 private:
  int PlaneOf(modes::Component c) const;
  void Store(int plane, int row, std::span<const std::uint8_t> values, std::span<const std::uint8_t> reliability,
             std::uint8_t grain, std::uint8_t floor);
  // Plane `plane`'s value at (x, row) after the reliability-weighted blend; `trusted`: whether
  // anything near was reliable.
  double Blended(int plane, int row, int x, bool& trusted) const;
  bool Has(int plane, int row) const {
    return row >= 0 && row < height_ && (have_[static_cast<std::size_t>(row)] >> plane & 1);
  }

  const modes::SstvMode& mode_;
  int width_, height_;
  std::vector<std::uint8_t> planes_[3];
  std::vector<std::uint8_t> trust_[3];  // per value: its reliability, 0..255
  std::vector<std::uint8_t> grain_;     // per row: the blend's strength from the line's noise
  std::vector<std::uint8_t> floor_;     // per row: the least trust the blend gives a neighbour
  std::vector<std::uint8_t> have_;  // per row: a bit per plane stored
  std::uint8_t need_;
};

}  // namespace morvik::decode
