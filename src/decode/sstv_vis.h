#pragma once
// The VIS header: a 1900 Hz leader, then a 1200 Hz start bit, eight bits of 30 ms (1100 Hz for a
// one, 1300 Hz for a zero; seven data bits least significant first and a parity bit) and a
// 1200 Hz stop bit. Found from the leader's run and its fall to the start bit; the leader's
// measured frequency gives the tuning offset, which the bit decisions then allow for.
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/sstv_store.h"

namespace morvik::decode {

struct VisHeader {
  int byte = 0;             // the eight bits as received, the parity bit as bit 7
  double start = 0;         // position where the header's first leader began (as sent: 610 ms
                            // before the start bit)
  double end = 0;           // position where the stop bit ends: the picture begins
  double offset_hz = 0;     // the leader's frequency less 1900 Hz
  int doubtful_bits = 0;    // bits whose tone lay far from both bit tones
};

class VisDetector {
 public:
  // `smoothing_samples`: the span the frequency it is fed was averaged over (trailing).
  explicit VisDetector(int smoothing_samples);
  // Sample n of the sync-smoothed frequency (already in `store`).
  void Step(std::int64_t n, float hz);
  // Headers whose every bit is now in the store, checked; each comes once.
  std::optional<VisHeader> Poll(const SampleStore& store);

 private:
  double delay_;
  std::int64_t run_start_ = -1;     // first sample of the current leader-like run
  std::vector<double> candidates_;  // positions of falls from a long leader run, oldest first
};

}  // namespace morvik::decode
