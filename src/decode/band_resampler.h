#pragma once
// The last, fractional step of the front end's rate change (44.1 kHz and its family give the band
// at 7350 Hz, not 6000): the band signal is turned down to baseband (the band's centre to 0 Hz,
// so its 700..2700 Hz occupy +-1000 Hz, well inside the rate), interpolated at the working rate's
// instants by a cubic through four neighbours, and turned back up. A cubic costs a few
// multiplies a sample where the library's polyphase resampler costs more than the whole rest of
// the front end; the band, oversampled over three times, loses nothing a frequency estimate sees.
#include <complex>
#include <cstdint>
#include <vector>

namespace morvik::decode {

class BandResampler {
 public:
  BandResampler(double in_rate, double out_rate, double centre_hz);
  void Process(const std::complex<float>* in, std::size_t count, std::vector<std::complex<float>>& out);
  void Reset();

 private:
  double step_;                      // input samples per output sample
  std::complex<float> down_step_, up_step_;
  std::complex<float> down_, up_;    // running phasors
  std::complex<float> window_[4]{};  // the last four baseband inputs, oldest first
  std::int64_t in_count_ = 0, out_count_ = 0;
  int since_normalise_ = 0;
};

}  // namespace morvik::decode
