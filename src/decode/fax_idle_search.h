#pragma once
// While idle, phasing pulses are looked for only around stretches dark enough to hold a
// phasing line: a pulse joins a chain only after a line at least 80 % dark, so a quarter second
// 76 % dark precedes the end of every link. The search is opened for the longest gap a chain
// bridges (3 lines of 60 a minute) and on opening goes over the last stretch again from the band
// history, so that a chain's first pulse, before the dark, is found too.
#include <complex>
#include <cstdint>
#include <vector>

#include "decode/fax_band.h"

#include "decode/state_hash.h"

namespace morvik::decode {

class FaxIdleSearch {
 public:
  // Steps of the band history to search again (none where from >= to); `state_only`: only to
  // bring the search's state along, its pulses not wanted.
  struct Replay {
    std::int64_t from = 0, to = 0;
    bool state_only = false;
  };

  // `cell_steps`: the steps judged dark or not at a time (the video's smoothing box).
  FaxIdleSearch(double working_rate, int cell_steps);

  // Whether a cell's summed steps read darker than the dark level, the tuning offset taken out.
  static bool Dark(std::complex<float> sum, double offset_hz);

  // Idle step i: whether it is searched now; `replay` is set where the search has just opened.
  // Inline: it runs for every idle working sample.
  bool Searching(std::int64_t i, std::complex<float> kept, bool tone, const FaxBand& band, Replay& replay) {
    cell_sum_ += kept;
    cell_tone_ = cell_tone_ && tone;
    if (++cell_fill_ == cell_steps_) CloseCell(i, band, replay);
    if (open_until_ <= i) return false;
    searched_to_ = i + 1;
    return true;
  }
  // A phasing being followed keeps the search open: given up, it goes back to the idle search
  // without a break.
  void KeepOpen(std::int64_t i) {
    open_until_ = i + 1 + static_cast<std::int64_t>(kOpenSeconds * wr_);
    searched_to_ = i + 1;
  }
  // Leaving the idle search at step i (`was_idle`: the last step was in it). With the search
  // closed, its state is brought to where an open search would have left it, for a phasing looked
  // for later (after a start signal): the replay that does it.
  Replay Leave(std::int64_t i, bool was_idle, const FaxBand& band);

 private:
  // A cell of steps judged: the search opened where the last quarter second is dark enough.
  void CloseCell(std::int64_t i, const FaxBand& band, Replay& replay);
  // Searched again on opening: a new chain's first pulse lies at most a line of 60 a minute and
  // its own length before the dark; a chain's later pulses come after the dark that reopens it.
  static constexpr double kBackSeconds = 1.5;
  static constexpr double kOpenSeconds = 3.5, kCellsSeconds = 0.25, kDarkShareToOpen = 0.76, kDarkLevel = 0.4;
  static constexpr std::int64_t kCatchUpSamples = 600;
  double wr_;
  int cell_steps_;
  std::vector<std::uint8_t> dark_cells_ = std::vector<std::uint8_t>(static_cast<std::size_t>(kCellsSeconds * 1000), 0);
  std::size_t cell_at_ = 0;
  int dark_count_ = 0, cell_fill_ = 0;
  bool cell_tone_ = true;
  std::complex<float> cell_sum_{};
  std::int64_t open_until_ = -1, searched_to_ = 0;

 public:
  // As after `steps` idle steps of silence.
  void StartAt(std::int64_t steps) {
    cell_fill_ = static_cast<int>(steps % cell_steps_);
    cell_at_ = static_cast<std::size_t>((steps / cell_steps_) % static_cast<std::int64_t>(dark_cells_.size()));
    searched_to_ = steps;
  }
  void AddState(StateHash& h) const {
    h.Add(dark_cells_, cell_at_, dark_count_, cell_fill_, cell_tone_, cell_sum_, open_until_, searched_to_);
  }
};

}  // namespace morvik::decode
