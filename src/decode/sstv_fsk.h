#pragma once
// Frequency-shift keyed symbols beside the pictures: six bits of 22 ms, least significant first,
// 1900 Hz for a one and 2100 Hz for a zero. The narrow modes' header is four of them after a
// 1900 Hz lead-in, a 2100 Hz break and a 1900 Hz start bit; the FSK ID after a picture is a call
// sign in them, after the same break (its lead-in 1500 Hz, or 1900 Hz after a narrow picture) or
// with no lead-in at all, straight after the last line.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/state_hash.h"
#include "decode/sample_store.h"

namespace morvik::decode {

// A break found: 2100 Hz for about 100 ms after a steady lead-in tone, and the fall to the start
// bit after it.
struct FskBreak {
  double lead_hz = 0;    // the lead-in's frequency as measured
  double start = 0;      // where the lead-in began (as sent: 300 ms before the break)
  double data = 0;       // where the first symbol begins (after the 22 ms start bit)
  double offset_hz = 0;  // the tuning offset, from the lead-in
};

class FskBreakDetector {
 public:
  // `lead_hz`: the lead-in looked for; `symbols`: how many follow the break (a break comes out
  // once they are in the store).
  FskBreakDetector(double lead_hz, int symbols) : lead_hz_(lead_hz), symbols_(symbols) {}
  // Sample n has come into `store`.
  void Step(std::int64_t n, const SampleStore& store) {
    if (--until_step_ > 0) return;  // inline: most samples are not a step
    TakeStep(n, store);
  }
  // Breaks whose start bit is now in the store; each comes once.
  std::optional<FskBreak> Poll(const SampleStore& store);
  void StartAt(std::int64_t samples);
  void AddState(StateHash& h) const;

 private:
  void TakeStep(std::int64_t n, const SampleStore& store);
  double lead_hz_;
  int symbols_;
  int until_step_ = 1;
  std::int64_t run_start_ = -1;     // where the current run near 2100 Hz began
  int misses_ = 0;
  std::vector<std::pair<double, double>> ends_;  // runs of break length: start, end
};

// `count` symbols read from `data` on, the tones moved by `offset_hz`; nothing when a bit lies far
// from both tones or the store does not hold them.
std::optional<std::vector<int>> ReadFskSymbols(const SampleStore& store, double data, int count, double offset_hz);

// The call sign of an FSK ID after a picture whose last line ends at `end` (working samples), in
// either form; empty when none is found. The store must hold kFskIdSearchMs after `end`.
std::string ReadFskId(const SampleStore& store, double end, double offset_hz);
constexpr double kFskIdSearchMs = 3400.0;

}  // namespace morvik::decode
