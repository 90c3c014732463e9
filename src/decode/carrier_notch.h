#pragma once
// A steady carrier in the band (a neighbour's, a birdie) taken out of the complex band signal
// before the SSTV decoder reads its frequency (a chart's start tone, a fast steady alternation,
// has sidebands that pass these tests: the fax decoder takes the band as it comes). A picture or chart is one frequency-modulated tone at any instant; a
// carrier is a second tone added to it, there whatever the picture's tone does. Every block of
// 1.4 s the strongest narrow lines of the band are tried as a carrier:
//   - it holds its phase while the signal's own frequency is far from it (a picture's steady
//     tones and a chart's white are at that frequency only while the signal is),
//   - taking it out calms the envelope (a second tone beats with the signal; a line that is the
//     signal's own, a sideband of a steady alternation, would add ripple instead),
//   - and it stays, at one frequency, over two blocks (one, where the first two tests pass by a
//     wide margin).
// While no carrier is in sight only every other block is looked at.
// Once found, its phasor is followed (only where the signal's tone is far from it, so a picture's
// tone at the carrier's frequency is never taken for it) and subtracted, until two blocks pass
// without it (a block where the signal faded under the carrier tells nothing either way). Where no carrier is found the band signal passes through untouched.
#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <mutex>
#include <vector>

#include "decode/state_hash.h"
#include "platform/dsp/fftw_planner.h"

namespace morvik::decode {

class CarrierNotch {
 public:
  explicit CarrierNotch(double rate_hz);
  ~CarrierNotch();
  CarrierNotch(const CarrierNotch&) = delete;
  CarrierNotch& operator=(const CarrierNotch&) = delete;

  // One band sample in, the same less the carrier (or untouched) out. Inline where nothing is
  // taken out and no block ends (most samples; out of line the sample went through memory).
  std::complex<float> Process(std::complex<float> z) {
    if (!active_ && filled_ + 1 < kBlock) {
      block_[filled_++] = z;
      return z;
    }
    return Take(z);
  }
  void Reset();
  // As after `samples` samples without a carrier.
  void StartAt(std::int64_t samples);
  void AddState(StateHash& h) const;
  bool Active() const { return active_; }
  double CarrierHz() const { return hz_; }

 private:
  struct Candidate {
    bool found = false;
    bool clear = false;  // by a wide margin: no second block needed
    bool undecided = false;  // a line, but the signal's tone was seldom far from it (a fade)
    double hz = 0;
  };
  static constexpr std::size_t kBlock = 8192;  // 1.37 s at the working rate: 0.73 Hz a bin
  std::complex<float> Take(std::complex<float> z);
  Candidate Examine();
  Candidate Try(double hz) const;
  void Start(double hz);

  double rate_;
  std::vector<std::complex<float>> block_, spectrum_;
  std::vector<double> powers_;  // |spectrum_|^2, bin by bin
  std::vector<float> window_;
  std::vector<float> block_hz_;  // the signal's frequency at each sample of the block
  fftwf_plan plan_ = nullptr;
  std::size_t filled_ = 0;
  // The carrier being taken out: its frequency, the phasor turning at it, the phasor's estimate.
  bool active_ = false;
  double hz_ = 0;
  std::complex<double> turn_{1.0, 0.0}, phase_{1.0, 0.0}, estimate_{};
  int misses_ = 0;         // blocks since the carrier was last confirmed
  double last_found_hz_ = 0;
  bool last_found_ = false;
  unsigned resting_ = 0;   // idle blocks, of which every other one is looked at
  // The signal's own frequency: the lag products of the raw band over a short span.
  std::complex<float> last_z_{};
  std::vector<std::complex<float>> lags_;
  std::size_t lag_at_ = 0;
  std::complex<double> lag_sum_{};
  int since_resum_ = 0;
};

}  // namespace morvik::decode
