#pragma once
// Building blocks the demodulator designs share: the low-pass prototype, the band taken out
// as a complex signal, the no-tone gate and the post-filter weights.
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <vector>

namespace morvik {

// The middle of the 1100..2300 Hz signal band: the VIS bits, sync, black and white.
constexpr double kBandCentreHz = 1700.0;

// Odd-length Kaiser low-pass with unit gain at 0 Hz: -6 dB at `cutoff_hz`, the stopband
// `transition_hz` wide around it. Its delay is (size - 1) / 2 samples.
std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db);

// Post-filter weights over `length` points (rounded, at least 1), summing to 1: equal, or a
// symmetric raised cosine.
std::vector<float> WindowWeights(double length, bool hann);

// The input's band around kBandCentreHz as a complex signal at a decimated rate. A complex
// band-pass (the low-pass prototype moved up to the centre) is evaluated only where an output
// falls, so nothing but a copy runs at the input rate. The band is not mixed down: output m is
// the baseband sample times exp(j 2 pi centre t) at its instant.
class BandDecimator {
 public:
  BandDecimator(double sample_rate, double min_working_rate_hz, double cutoff_hz, double transition_hz);
  ~BandDecimator();
  BandDecimator(const BandDecimator&) = delete;
  BandDecimator& operator=(const BandDecimator&) = delete;

  int Decimation() const { return decimation_; }
  double WorkingRate() const { return working_rate_; }
  // Input samples between an input instant and the output centred on it.
  double DelaySamples() const { return delay_; }

  // Takes `count` input samples and appends an output for every Decimation() of them (scaled
  // so that a real tone of amplitude A gives magnitude A).
  void Process(const float* in, std::size_t count, std::vector<std::complex<float>>& out);
  void Reset();

 private:
  int decimation_;
  double working_rate_;
  double delay_;
  std::size_t taps_;
  dotprod_rrrf real_, imag_;
  std::vector<float> buffer_;  // the last taps - 1 input samples, then the block being taken
  std::size_t until_next_;     // input samples still to take for the next output
};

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
