#pragma once
// The last, fractional step of the front end's rate change (44.1 kHz and its family give the band
// at 7350 Hz, 11025 Hz gives it at 11025 Hz, not 6000): the band signal is turned down to baseband
// (the band's centre to 0 Hz, so its 700..2700 Hz occupy +-1000 Hz, well inside the rate),
// interpolated at the working rate's instants by a 12-tap windowed sinc taken from a table of
// 1024 phases, and turned back up. It costs a few multiplies a sample where the library's
// arbitrary resampler cost more than the whole rest of the front end. At the rates it is handed
// (7350 to 11,025 Hz) it is flat to 0.04 dB over the picture's tones (1100..2300 Hz) and within
// 0.15 dB at the band's edges, and adds no delay. The table depends on the input rate alone: it is made once for each rate in
// the process and shared by every resampler at that rate.
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/band_resampler_window.h"
#include "decode/state_hash.h"

namespace morvik::decode {

class BandResampler {
 public:
  BandResampler(double in_rate, double out_rate, double centre_hz);
  void Process(const std::complex<float>* in, std::size_t count, std::vector<std::complex<float>>& out);
  void Reset();
  // Passed `count` more inputs of silence: the phasors and the output instants, which depend on
  // the count alone, move on (stepped through as Process steps them, so they are the same bit for
  // bit). Returns the outputs those inputs give.
  std::size_t Pass(std::int64_t count);
  void AddState(StateHash& h) const;

 private:
  static constexpr int kTaps = kBandResamplerTaps, kPhases = kBandResamplerPhases;
  double step_;                                 // input samples per output sample
  std::shared_ptr<const std::vector<float>> table_;  // kPhases x kTaps weights
  const float* weights_;                             // its data
  std::complex<float> down_step_, up_step_;
  std::complex<float> down_, up_;    // running phasors
  // The last inputs at baseband, each written twice, kTaps apart, so that the window's kTaps
  // inputs, oldest first, lie side by side from window_ + at_ without shifting.
  std::complex<float> window_[2 * kTaps]{};
  int at_ = 0;
  std::int64_t in_count_ = 0, out_count_ = 0;
  int since_normalise_ = 0;
  // Scratch of Process: the block's inputs after the window, and the outputs found in it (where
  // each one's window starts in the history, its phase's weights, the phasor it is turned by).
  struct Pending {
    std::size_t window;
    const float* weights;
    std::complex<float> up;
  };
  std::vector<std::complex<float>> history_;
  std::vector<Pending> pending_;
};

}  // namespace morvik::decode
