#include "decode/fax_idle_search.h"

#include <algorithm>

namespace morvik::decode {

FaxIdleSearch::FaxIdleSearch(double working_rate, int cell_steps) : wr_(working_rate), cell_steps_(cell_steps) {}

// The cell's angle lies in -pi..pi/2 where its real part is not negative or its imaginary part
// is negative (FastArg keeps to those bounds exactly), so it reads at most 1500 Hz: black, dark
// for any tuning offset above -320 Hz (offsets are kept within 150 Hz). Only the angles of the
// second quadrant, where the dark level lies, are worked out.
bool FaxIdleSearch::SurelyDark(double offset_hz) const {
  return offset_hz > -300.0 && (cell_sum_.real() >= 0.0f || cell_sum_.imag() < 0.0f);
}

void FaxIdleSearch::CloseCell(std::int64_t i, const FaxBand& band, Replay& replay) {
  const bool dark = !cell_tone_ || SurelyDark(band.OffsetHz()) ||
                    !((HzOfLag(std::complex<double>(cell_sum_)) - band.OffsetHz() - modes::kRadiofax.black_hz) /
                          FaxVideoSpanHz() >=
                      kDarkLevel);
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
