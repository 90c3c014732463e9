#pragma once
// The decoders' audio front end: audio at any rate (4 kHz .. 384 kHz) becomes the complex band
// signal of the 700..2700 Hz picture band at one fixed working rate, and from it a frequency
// discriminator, a smoothed instantaneous frequency, the band power and a signal-to-noise meter.
// The rate is brought down early (a short real low-pass, then the complex band-pass, both
// computed only at their output rate) and any remaining fractional step by a cubic interpolator
// at the low rate (BandResampler), so per input sample the work stays a few multiplies. Rates
// under 8 kHz are first brought up to 8 kHz by liquid-dsp's arbitrary resampler.
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "decode/band_resampler.h"
#include "decode/state_hash.h"
#include "platform/dsp/decimating_fir.h"
#include "platform/dsp/fast_arg.h"

namespace morvik::decode {

// The working rate every decoder runs at: the complex band signal is sampled at this rate.
constexpr double kWorkingRateHz = 6000.0;

// One working-rate sample of the band.
struct BandSample {
  std::complex<float> z;     // the complex band signal (a real tone of amplitude A has |z| = A)
  std::complex<float> lag;   // z[n] * conj(z[n-1]): its angle is 2 pi f / kWorkingRateHz
  float hz;                  // instantaneous frequency, smoothed over the chosen span, with the
                             // noise's pull towards the band centre taken off (running estimate)
};

// Frequency in Hz of a lag product's angle (radians a working sample).
inline double HzOfArg(double radians) { return radians * (kWorkingRateHz / (2.0 * M_PI)); }

// Frequency in Hz of a (sum of) lag product(s).
inline double HzOfLag(std::complex<double> lag) { return HzOfArg(FastArg(lag.imag(), lag.real())); }

class FrontEnd {
 public:
  // `smoothing_samples`: the span, in working samples, that `hz` averages the lag products over
  // (1: the raw discriminator).
  explicit FrontEnd(double input_rate, int smoothing_samples = 1);
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Whether `hz` is worked out (the running noise estimate and the arctangent behind it are a
  // good share of the front end's cost); where it is not, it reads 0.
  void SetHzWanted(bool wanted) { hz_wanted_ = wanted; }
  // Takes `count` input samples and appends the working samples they complete to `out`.
  void Process(const float* in, std::size_t count, std::vector<BandSample>& out);
  void Reset();
  // Whether a new front end can be passed over the start of a stream (Pass): not at rates under
  // 8 kHz, whose upsampler is the library's, nor with `hz` worked out, whose running noise
  // estimate remembers all it has heard.
  bool CanPass() const { return !upsampler_ && !hz_wanted_; }
  // A new front end passed `count` more inputs of silence (filters' phases, the resampler's
  // phasors); the working samples those inputs give come back.
  std::int64_t Pass(std::int64_t count);
  void AddState(StateHash& h) const;

  double InputRate() const { return input_rate_; }
  // How far behind the input the band signal runs: working sample n stands for the input instant
  // n / kWorkingRateHz - BandDelaySeconds().
  double BandDelaySeconds() const { return delay_s_; }
  // `hz` lags the band signal by this many working samples more (the smoothing is trailing).
  double HzDelaySamples() const { return (smoothing_ - 1) / 2.0; }
  // The noise bandwidth of the band-pass in Hz, for turning a band noise power into a density.
  double NoiseBandwidthHz() const { return noise_bandwidth_hz_; }
  // What white noise of power 1 in the band adds to a lag product on average: its correlation
  // from one working sample to the next, a vector pointing at the band centre. Averages of lag
  // products are pulled towards the centre by the noise power times this; subtracting it
  // leaves the tone's frequency unbiased.
  std::complex<double> NoiseLag() const { return noise_lag_; }

 private:
  double input_rate_;
  int smoothing_;
  bool hz_wanted_ = true;
  std::optional<DecimatingFir> first_;  // real low-pass, decimating to 12..24 kHz
  DecimatingFir band_;                  // complex band-pass, decimating to 6..12 kHz
  std::optional<BandResampler> resampler_;  // to exactly kWorkingRateHz, when still needed
  resamp_rrrf upsampler_ = nullptr;     // rates under 8 kHz: first up to 8 kHz
  double delay_s_ = 0, noise_bandwidth_hz_ = 0;
  std::complex<double> noise_lag_{};
  std::vector<float> upsampled_, stage1_, stage2_;
  std::vector<std::complex<float>> resampled_;
  std::complex<float> last_z_{};
  std::vector<std::complex<float>> history_;  // the last `smoothing_` lag products
  std::size_t history_at_ = 0;
  std::complex<double> lag_sum_{};
  int since_resum_ = 0;
  double m2_ = 0, m4_ = 0, weight_ = 0, noise_ = 0;
  int since_noise_ = 0;  // running power moments of the band signal, for the noise power
};

// Signal-to-noise ratio of a constant-envelope signal (SSTV and fax tones are FM) from the second
// and fourth moments of the band signal: |z|^2 = S + N, |z|^4 = S^2 + 4 S N + 2 N^2 for a steady
// carrier in complex Gaussian noise. Reported in a 3 kHz bandwidth, as operators quote it.
class SnrMeter {
 public:
  explicit SnrMeter(double noise_bandwidth_hz) : noise_bandwidth_hz_(noise_bandwidth_hz) {}
  void Add(std::complex<float> z) { AddPower(std::norm(z)); }
  void AddPower(double p) {
    m2_ += p;
    m4_ += p * p;
    ++n_;
  }
  void Clear() { m2_ = m4_ = 0, n_ = 0; }
  std::size_t Count() const { return n_; }
  // dB in 3 kHz; nothing without samples.
  std::optional<double> SnrDb() const;
  // The noise power (of |z|^2) per sample; 0 without samples.
  double NoisePower() const;

 private:
  double noise_bandwidth_hz_;
  double m2_ = 0, m4_ = 0;
  std::size_t n_ = 0;
};

}  // namespace morvik::decode
