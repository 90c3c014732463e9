#include "decode/fax_idle_search.h"

#include <algorithm>
#include <cmath>

namespace morvik::decode {

FaxIdleSearch::FaxIdleSearch(double working_rate, int cell_steps) : wr_(working_rate), cell_steps_(cell_steps) {}

// Whether a cell of summed steps reads darker than the dark level. Its angle lies in -pi..pi/2
// where the real part is not negative or the imaginary part is negative (FastArg keeps to those
// bounds exactly): at most 1500 Hz, dark for any tuning offset above -320 Hz (offsets are kept
// within 150 Hz). In the second quadrant, with no offset, only a cell within a milliradian of
// the dark level takes the arctangent.
bool FaxIdleSearch::Dark(std::complex<float> sum, double offset_hz) {
  const double x = sum.real(), y = sum.imag();
  if (offset_hz > -300.0 && (x >= 0.0 || y < 0.0)) return true;
  if (offset_hz == 0.0 && x < 0.0 && y > 0.0) {
    // FastArg is within 1e-5 of the true angle, so a cell more than a milliradian (about 1 Hz)
    // either side of the dark level's angle is judged by two products against the angles there.
    static const double kDarkRadians = 2.0 * M_PI * (modes::kRadiofax.black_hz + kDarkLevel * FaxVideoSpanHz()) / kWorkingRateHz;
    static const double kBelowCos = std::cos(kDarkRadians - 1e-3), kBelowSin = std::sin(kDarkRadians - 1e-3);
    static const double kAboveCos = std::cos(kDarkRadians + 1e-3), kAboveSin = std::sin(kDarkRadians + 1e-3);
    // x sin(a) - y cos(a) > 0: the angle lies under a (both in 0..pi).
    if (x * kBelowSin - y * kBelowCos > 0.0) return true;
    if (x * kAboveSin - y * kAboveCos < 0.0) return false;
  }
  return !((HzOfLag(std::complex<double>(sum)) - offset_hz - modes::kRadiofax.black_hz) / FaxVideoSpanHz() >= kDarkLevel);
}

void FaxIdleSearch::CloseCell(std::int64_t i, const FaxBand& band, Replay& replay) {
  const bool dark = !cell_tone_ || Dark(cell_sum_, band.OffsetHz());
  const std::size_t at = cell_at_;
  if (++cell_at_ == dark_cells_.size()) cell_at_ = 0;
  dark_count_ += static_cast<int>(dark) - static_cast<int>(dark_cells_[at]);
  dark_cells_[at] = dark;
  cell_sum_ = 0;
  cell_fill_ = 0;
  cell_tone_ = true;
  if (dark_count_ >= kDarkShareToOpen * static_cast<double>(dark_cells_.size())) {
    const std::int64_t span = static_cast<std::int64_t>(kOpenSeconds * wr_);
    const std::int64_t back = static_cast<std::int64_t>(kBackSeconds * wr_);
    if (open_until_ <= i) {
      replay = {std::max({i - back, searched_to_, band.Count() - static_cast<std::int64_t>(band.Size()) + 1}), i, false};
      if (replay.from < replay.to) searched_to_ = i;
    }
    open_until_ = i + 1 + span;
  }
}

FaxIdleSearch::Replay FaxIdleSearch::Leave(std::int64_t i, bool was_idle, const FaxBand& band) {
  Replay replay;
  if (was_idle && open_until_ <= i - 1) {
    replay = {std::max({i - kCatchUpSamples, searched_to_, band.Count() - static_cast<std::int64_t>(band.Size())}), i, true};
    if (replay.from < replay.to) searched_to_ = i;
  }
  open_until_ = -1;
  return replay;
}

}  // namespace morvik::decode
