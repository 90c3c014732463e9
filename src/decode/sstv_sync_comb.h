#pragma once
// Finds a picture from syncs too faint for the pulse detector (0 dB in 3 kHz and below): the band
// signal's energy near the sync tone, a millisecond at a time, is summed coherently over 5 ms
// pieces and taken as a share of the band power over a window of the sync's length (near 1 on a
// sync however faint the signal, about 0.1 on band noise or video); for each mode those shares
// are summed over its last lines at every phase and a few periods about the mode's (a comb, the
// sound card's clock error allowed, within 0.1 %: further off, the pulses find the picture). A
// mode is taken where the sum stands out over the shares' floor and the sync came on nearly every
// line. The work runs on the millisecond envelope, a block at a time.
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/sample_store.h"
#include "decode/state_hash.h"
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
  // comb is summed.
  std::optional<CombMatch> Take(const SampleStore& store, bool evaluate);
  // Forgets the envelope up to now (a picture was found: its syncs are its own).
  void Clear() { cleared_at_ = step_; }
  // Starting partway: a block has gone by, `samples` working samples in all at its end, with no
  // picture (the comb summed as often as Take sums it)...
  void PassBlock(std::int64_t samples) {
    if (samples / kStepSamples - evaluated_at_ >= kEvaluateSteps) evaluated_at_ = samples / kStepSamples;
  }
  // ...and then `samples` working samples, none of them held.
  void StartAt(std::int64_t samples);
  void AddState(StateHash& h) const;

 private:
  struct Mode {
    const modes::SstvMode* mode;
    double period_steps;  // the line period in milliseconds
    int pieces;           // 5 ms pieces in its sync window
  };
  static constexpr std::int64_t kStepSamples = 6;      // a millisecond at the working rate
  static constexpr std::int64_t kEvaluateSteps = 3000;  // the comb summed this often
  std::optional<CombMatch> Evaluate(const SampleStore& store);
  float ShareAt(int pieces, std::int64_t step) const;
  std::vector<Mode> modes_;
  double offset_hz_ = 0;
  std::int64_t next_sample_ = 0;  // the first working sample not yet in a step (step k: samples 6k..6k+5)
  std::int64_t step_ = 0;         // steps taken (milliseconds)
  std::int64_t cleared_at_ = 0;
  std::int64_t evaluated_at_ = 0;
  std::complex<double> rot_{1.0, 0.0};
  double rot_hz_ = 0;
  std::vector<std::complex<float>> near_;  // per step: the band turned down by the sync tone, summed
  std::vector<float> power_;               // per step: the band power summed
  std::vector<float> share_[3];            // per step, for 1, 2 and 4 pieces: the window's share near the tone
  // Per step, of the window starting there: its first piece's coherent sum, the power of its first
  // piece and of its first two (Take).
  std::vector<std::complex<double>> piece_;
  std::vector<double> power1_, power2_;
  std::vector<float> scratch_;
  std::vector<std::int64_t> hits_[3];      // per class: steps near now whose window holds a sync
};

}  // namespace morvik::decode
