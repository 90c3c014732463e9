#pragma once
// Finds a picture from syncs too faint for the pulse detector (0 dB in 3 kHz and below): the band
// signal's energy near the sync tone, a millisecond at a time, is summed coherently over 5 ms
// pieces and taken as a share of the band power over a window of the sync's length (near 1 on a
// sync however faint the signal, about 0.1 on band noise or video); for each mode those shares
// are summed over its last lines at every phase and a few periods about the mode's (a comb, the
// sound card's clock error allowed, within 0.1 %: further off, the pulses find the picture). A mode is taken where the sum stands out over the shares'
// floor and the sync came on nearly every line. The work runs on the millisecond envelope, a
// block at a time.
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/sample_store.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {

struct CombMatch {
  const modes::SstvMode* mode = nullptr;
  std::vector<double> starts;  // the matched lines' sync starts (working samples), oldest first
  std::vector<int> lines;      // their line numbers counted from the first
};

class SyncComb {
 public:
  explicit SyncComb(std::vector<const modes::SstvMode*> modes);
  void SetOffsetHz(double hz) { offset_hz_ = hz; }
  // Takes what `store` holds since the last call; with `evaluate`, at most every three seconds, the
  // comb is summed. `idle`: a picture runs, whose end clears the envelope; none is made meanwhile.
  std::optional<CombMatch> Take(const SampleStore& store, bool evaluate, bool idle = false);
  // Forgets the envelope up to now (a picture was found: its syncs are its own).
  void Clear() { cleared_at_ = step_; }

 private:
  struct Mode {
    const modes::SstvMode* mode;
    double period_steps;  // the line period in milliseconds
    int pieces;           // 5 ms pieces in its sync window
  };
  std::optional<CombMatch> Evaluate(const SampleStore& store);
  float ShareAt(int pieces, std::int64_t step) const;
  std::vector<Mode> modes_;
  double offset_hz_ = 0;
  std::int64_t next_sample_ = 0;  // the first working sample not yet in a step (step k: samples 6k..6k+5)
  std::int64_t step_ = 0;         // steps taken (milliseconds)
  std::int64_t cleared_at_ = 0;
  std::int64_t evaluated_at_ = 0;
  std::complex<double> rot_{1.0, 0.0};     // the sync tone's phasor at the next step's first sample
  std::complex<double> base_[6], step_turn_;  // its turn to each sample of a step, and over one
  double rot_hz_ = -1;
  std::vector<std::complex<float>> near_;  // per step: the band turned down by the sync tone, summed
  std::vector<float> power_;               // per step: the band power summed
  std::vector<float> piece_near_, piece_power_;  // per step: the 5 ms piece from it on, near the tone and all
  std::vector<float> share_[3];            // per step, for 1, 2 and 4 pieces: the window's share near the tone
  std::vector<float> best_[3];             // per step and class: the best share within a step of it
  std::vector<float> scratch_;
  std::vector<std::int64_t> hits_[3];      // per class: steps near now whose window holds a sync
};

}  // namespace morvik::decode
