#pragma once
// The VIS header: a 1900 Hz leader, then a 1200 Hz start bit, eight bits of 30 ms (1100 Hz for a
// one, 1300 Hz for a zero; seven data bits least significant first and a parity bit, or the low
// byte of a 16-bit code, whose high byte follows) and a 1200 Hz stop bit. Found from the leader's run and its fall to the start bit; the leader's
// measured frequency gives the tuning offset, which the bit decisions then allow for. The
// station's own sends have no leader: their start bit follows silence, and the start and stop
// bits give the offset. Static crashes (samples far louder than the header's tone) are left out
// of every reading, so a crash neither breaks the leader's run nor decides a bit; a fading tone's
// noise is measured over short pieces (FadingNoisePower).
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decode/sample_store.h"

namespace morvik::decode {

class HeaderCarrier;

struct VisHeader {
  int byte = 0;             // the bits as received: eight, the parity bit as bit 7, or sixteen
  double start = 0;         // position where the header's first leader began (as sent: 610 ms
                            // before the start bit)
  double end = 0;           // position where the stop bit ends: the picture begins
  double offset_hz = 0;     // the leader's frequency less 1900 Hz
  int doubtful_bits = 0;    // bits whose two tones' energies lay close (a crash, a fade)
  int doubtful_mask = 0;    // which of the eight (bit i: bit i of `byte`)
};

class VisDetector {
 public:
  // `noise_lag`: the band's one-sample noise correlation (FrontEnd::NoiseLag).
  explicit VisDetector(std::complex<double> noise_lag);
  ~VisDetector();
  // Sample n has come into `store`.
  void Step(std::int64_t n, const SampleStore& store) {
    if (--until_step_ > 0) return;  // inline: most samples are not a step
    TakeStep(n, store);
  }
  // Headers whose every bit is now in the store, checked; each comes once.
  std::optional<VisHeader> Poll(const SampleStore& store);
  // As after `samples` samples of silence.
  void StartAt(std::int64_t samples);
  void AddState(StateHash& h) const;

 private:
  std::complex<double> noise_lag_;
  std::int64_t run_start_ = -1;     // where the current leader-like run began
  int misses_ = 0;                  // steps off the leader since its last step on it
  int until_step_ = 1;              // samples to the next step
  std::vector<double> candidates_;  // positions of falls from a long leader run, oldest first
  int quiet_steps_ = 0;             // steps in a row without a tone
  std::vector<double> onsets_;      // positions where a tone near 1200 Hz followed silence
  void TakeStep(std::int64_t n, const SampleStore& store);
  std::vector<double> recent_power_;  // the last steps' window powers, for telling a crash
  std::size_t recent_at_ = 0;
  // A header over a steady carrier is read from a copy with the carrier taken out.
  const SampleStore& WithoutCarrier(const SampleStore& store, double fall);
  std::unique_ptr<HeaderCarrier> carrier_;
  std::unique_ptr<SampleStore> clean_;
};

}  // namespace morvik::decode
