#pragma once
// Building blocks the demodulator designs share: the low-pass prototype, the band taken out
// as a complex signal, the no-tone gate and the post-filter weights.
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik {

// The middle of the 1100..2300 Hz signal band: the VIS bits, sync, black and white.
constexpr double kBandCentreHz = 1700.0;

// Odd-length Kaiser low-pass with unit gain at 0 Hz: -6 dB at `cutoff_hz`, the stopband
// `transition_hz` wide around it. Its delay is (size - 1) / 2 samples.
std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db);
// The same with a given odd length.
std::vector<float> LowPassTapsOfLength(std::size_t length, double sample_rate, double cutoff_hz, float stopband_db);
// liquid_firdes_kaiser's low-pass (cutoff as a fraction of the sample rate, no fractional delay),
// computed in less time.
std::vector<float> KaiserLowPass(std::size_t length, float cutoff, float stopband_db);

// Post-filter weights over `length` points (rounded, at least 1), summing to 1: equal, or a
// symmetric raised cosine.
std::vector<float> WindowWeights(double length, bool hann);

// FIR filters evaluated only at every `decimation`th input sample, several sets of taps of one
// length over the same input at once (the real and imaginary parts of complex band-passes).
// Output k of every set is taken when input sample (k + 1) * decimation - 1 comes in; a set's
// delay is (length - 1) / 2 samples. The dot products run four lanes at a time.
class DecimatingFir {
 public:
  DecimatingFir(const std::vector<std::vector<float>>& taps, int decimation);

  int Decimation() const { return decimation_; }
  std::size_t Sets() const { return sets_; }
  double DelaySamples() const { return (static_cast<double>(length_) - 1) / 2; }

  // Takes `count` input samples and appends, for every output, one value of each set in turn.
  void Process(const float* in, std::size_t count, std::vector<float>& out);
  void Reset();

 private:
  std::size_t sets_, length_, padded_;
  int decimation_;
  std::vector<float> taps_;    // each set oldest sample first, zeros in front to a multiple of 4
  std::vector<float> buffer_;  // the last padded - 1 input samples, then the block being taken
  std::size_t until_next_;     // input samples still to take for the next output
};

// Taps of a complex band-pass around kBandCentreHz made from a low-pass prototype: the real and
// the imaginary part, scaled so that a real tone of amplitude A comes out with magnitude A. The
// band is not mixed down: the output is the baseband signal times exp(j 2 pi centre t).
std::vector<std::vector<float>> BandPassTaps(const std::vector<float>& low_pass, double sample_rate);

// The angle of x + jy in radians, within 1e-5 of atan2 (a polynomial for the arctangent on
// 0..1 with the octant folded in), several times faster than the library's.
inline double FastArg(double y, double x) {
  const double ax = std::abs(x), ay = std::abs(y);
  const double big = std::max(ax, ay);
  if (big == 0.0) return 0.0;
  const double a = std::min(ax, ay) / big, s = a * a;
  double r = a * (0.9998660 + s * (-0.3302995 + s * (0.1801410 + s * (-0.0851330 + s * 0.0208351))));
  if (ay > ax) r = M_PI / 2 - r;
  if (x < 0.0) r = M_PI - r;
  return y < 0.0 ? -r : r;
}

// Decides where the input carries no tone: digital silence, or an amplitude far below the level
// the recording has been working at (which forgets a loud passage over about ten seconds).
class ToneGate {
 public:
  explicit ToneGate(double estimates_per_second);
  // `amplitude`: the tone's amplitude around the estimate's instant.
  bool Tone(float amplitude) {
    working_ = std::max(amplitude, working_ * decay_);
    return amplitude >= kSilenceAmplitude && amplitude >= kFarBelowWorking * working_;
  }
  void Reset() { working_ = 0.0f; }

 private:
  static constexpr float kSilenceAmplitude = 1e-4f;  // -80 dBFS: digital silence, dither included
  static constexpr float kFarBelowWorking = 0.03f;   // -30 dB under the working level
  float decay_;
  float working_ = 0.0f;
};

}  // namespace morvik
