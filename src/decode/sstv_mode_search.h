#pragma once
// Finds a picture from its line syncs alone: the recent sync pulses are matched against every
// mode's line period and sync length, and a mode is taken when most of its last line slots hold a
// sync of its length and those syncs lie on one straight line (one period, one phase).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decode/state_hash.h"
#include "decode/sstv_sync.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {

struct ModeMatch {
  const modes::SstvMode* mode = nullptr;
  std::vector<SyncPulse> syncs;  // the matched pulses, oldest first
  std::vector<int> lines;        // their line numbers counted from the first
};

// Whether a pulse's length fits a mode's sync.
bool SyncLengthFits(const SyncPulse& p, const modes::SstvMode& m);

class ModeSearch {
 public:
  // `modes`: those to look for (every mode with line syncs, or the one forced).
  explicit ModeSearch(std::vector<const modes::SstvMode*> modes);
  void Add(const SyncPulse& p);
  // A mode whose syncs end with the pulse added last, if one fits well enough.
  std::optional<ModeMatch> Match() const;
  // The pulses held since `position`, oldest first.
  std::vector<SyncPulse> Since(double position) const;
  void Clear() { pulses_.clear(), fits_.clear(), first_ = 0; }
  // The pulses held that can still be read: Match looks back over a few line periods from the
  // newest pulse, and the decoder asks for those since positions within its sample store, whose
  // oldest is `store_begin`; `now` the newest position.
  void AddState(StateHash& h, double store_begin, double now) const;

 private:
  // The pulses held, oldest first, in one run of memory (the slot searches run over it for every
  // pulse and mode): pulses_[first_..] are held, the ones before it wait to be dropped in bulk.
  std::span<const SyncPulse> Held() const { return {pulses_.data() + first_, pulses_.size() - first_}; }
  std::vector<const modes::SstvMode*> modes_;
  std::vector<SyncPulse> pulses_;
  std::vector<std::uint64_t> fits_;  // beside each pulse: bit j set where its length fits modes_[j]
  std::size_t first_ = 0;
  double reach_ = 0;  // how far back Match looks from the newest pulse, in working samples
};

}  // namespace morvik::decode
