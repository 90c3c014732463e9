#pragma once
// The fax decoders' view of the audio: the 600..2800 Hz band taken out as a complex signal at a
// working rate of 8..12 kHz, and from it the phase step between successive samples, whose angle
// is the instantaneous frequency. Summing steps over an interval before taking the angle weights
// each instant by the tone's strength, so noise bursts that swamp the tone count little.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/box/demodulator_parts.h"

namespace morvik::decode {

class FaxBaseband {
 public:
  explicit FaxBaseband(double sample_rate);

  // False when the rate cannot carry the fax band (below 6 kHz): nothing is ever produced.
  bool Usable() const { return usable_; }
  double WorkingRate() const { return working_rate_; }
  // The input instant (in input samples from the stream's start) that working sample j describes.
  double InputSampleOf(double j) const { return (j + 1) * decimation_ - 1 - delay_; }
  // Band noise bandwidth, for turning the band's signal-to-noise ratio into one in 3 kHz.
  static constexpr double kNoiseBandwidthHz = 2200.0;

  // Moments of the band's power since the last call, for the signal-to-noise estimate: a tone of
  // steady amplitude in complex Gaussian noise gives E|z|^2 = S + N and E|z|^4 = S^2 + 4SN + 2N^2.
  struct Moments {
    double m2 = 0, m4 = 0;
    long count = 0;
  };
  Moments TakeMoments() {
    Moments m = moments_;
    moments_ = {};
    return m;
  }

  // Takes `count` input samples and appends one phase step a working sample to `steps`.
  void Process(const float* in, std::size_t count, std::vector<std::complex<float>>& steps);

 private:
  bool usable_ = false;
  double working_rate_ = 0;
  double delay_ = 0;
  int decimation_ = 1;
  Moments moments_;
  std::unique_ptr<DecimatingFir> reduce_;  // real low-pass to the working rate (none at low rates)
  std::unique_ptr<DecimatingFir> band_;    // complex band-pass at the working rate
  std::vector<float> reduced_, bands_;
  std::complex<float> last_{0.0f, 0.0f};
};

// Frequency of a phase step (or a sum of them) at the working rate; 0 when there is no tone.
inline double StepHz(std::complex<float> step, double working_rate) {
  return FastArg(step.imag(), step.real()) * working_rate / (2 * M_PI);
}

}  // namespace morvik::decode
