#pragma once
// The fax decoder's history of the band at the working rate: each step (the lag product, its
// angle the frequency), limited through static crashes, with |z|^2 and two flags beside it, kept
// for 43 s; read back as mean frequency, video and darkness over any stretch between samples.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <vector>

#include "decode/fax_decoder.h"
#include "decode/front_end.h"
#include "modes/fax_modes.h"
#include "platform/dsp/fast_arg.h"

#include "decode/state_hash.h"

namespace morvik::decode {

constexpr float kFaxMaxAmplitude = 1e3f;  // far beyond any sample in -1..1
constexpr double kFaxLastLineShare = 0.9;  // of a line, at the stream's end, to keep it

// The video of a step whose angle (FastArg) is `radians`: 0 black, 1 white, limited to -1..2; 0
// for impossible input.
inline float FaxVideoOfArg(double radians) {
  // Multiplied by the span's inverse: a division per step is a good share of the step's cost.
  constexpr double kPerHz = 1.0 / (modes::kRadiofax.white_hz - modes::kRadiofax.black_hz);
  const float v = static_cast<float>((HzOfArg(radians) - modes::kRadiofax.black_hz) * kPerHz);
  return v == v ? std::clamp(v, -1.0f, 2.0f) : 0.0f;
}

// The video of one step.
inline float FaxVideo(std::complex<float> step) { return FaxVideoOfArg(FastArg(step.imag(), step.real())); }

inline double FaxVideoSpanHz() { return modes::kRadiofax.white_hz - modes::kRadiofax.black_hz; }

// The line period to use where the options fix it (a known clock error, or no straightening);
// 0 where it is to be measured.
double GivenFaxPeriod(const FaxOptions& options, double nominal);

// A step far stronger than the recent ones (a static crash) keeps its angle but is limited in
// strength, so that it cannot outweigh the tone in a pixel's sum.
class FaxCrashLimiter {
 public:
  // Inline: it runs for every working sample.
  std::complex<float> Limit(std::complex<float> p) {
    const float magnitude = std::sqrt(std::norm(p));
    const float limit = kCrashFactor * magnitude_average_;
    std::complex<float> kept = p;
    if (magnitude > limit && magnitude < kFaxMaxAmplitude * kFaxMaxAmplitude) {
      // A crash lasts milliseconds; strength that stays is a signal come up out of quiet.
      if (++strong_run_ > kCrashMaxSteps) {
        magnitude_average_ = magnitude;
      } else {
        kept = p * (limit / magnitude);
        ++crash_steps_;
      }
    } else {
      strong_run_ = 0;
    }
    if (magnitude < kFaxMaxAmplitude * kFaxMaxAmplitude)
      magnitude_average_ += kMagnitudeAlpha * (std::min(magnitude, std::max(limit, kMinAverage)) - magnitude_average_);
    return kept;
  }

  // Whether a step was limited since the last call.
  bool TakeCrashed() {
    const bool crash = crash_steps_ > 0;
    crash_steps_ = 0;
    return crash;
  }

 private:
  // Steps this many times the average strength of the last half second.
  static constexpr float kCrashFactor = 4.0f, kMagnitudeAlpha = 1.0f / 3000, kMinAverage = 1e-6f;
  static constexpr int kCrashMaxSteps = 120;  // 20 ms
  float magnitude_average_ = 0.0f;
  int crash_steps_ = 0, strong_run_ = 0;

 public:
  void AddState(StateHash& h) const { h.Add(magnitude_average_, crash_steps_, strong_run_); }
};

// How a picture's pixels are taken: each averaged over `window` working samples (0: the pixel's
// own length), then peaked by v + sharpen (2 v - left - right).
struct FaxRowSampling {
  double window = 0, sharpen = 0;
};

class FaxBand {
 public:
  static constexpr std::uint8_t kToneFlag = 1, kCrashFlag = 2;

  explicit FaxBand(double working_rate);

  double Rate() const { return wr_; }
  std::int64_t Count() const { return n_; }  // steps taken
  std::size_t Size() const { return ring_.size(); }

  // The next step's |z|^2, before the step itself.
  void StorePower(float power) { power_[Slot(n_)] = power; }
  // The next step as kept (limited or not); returns its index.
  std::int64_t StoreStep(std::complex<float> kept) {
    const std::int64_t i = n_++;
    ring_[Slot(i)] = kept;
    return i;
  }
  void StoreFlags(std::int64_t i, std::uint8_t flags) { flags_[Slot(i)] = flags; }

  std::complex<float> Step(std::int64_t i) const { return ring_[Slot(i)]; }
  std::uint8_t Flags(std::int64_t i) const { return flags_[Slot(i)]; }
  float Power(double t) const { return power_[static_cast<std::size_t>(t) & mask_]; }

  // The receiver's tuning error, taken out of every frequency read back.
  double OffsetHz() const { return offset_hz_; }
  void ClearOffset() { offset_hz_ = 0; }
  // The median of each set of measured errors (Hz off the tone each stretch should read); the
  // offset their mean, where both are measured and it is within reason, else none.
  void SetOffsetFrom(std::vector<double> black_errors, std::vector<double> white_errors);

  // Mean frequency over [a, b): the phase steps summed with their share of the interval, so
  // each instant counts by the tone's strength there; NaN where there is no tone.
  double MeanHz(double a, double b) const;
  // Video (0 black, 1 white) over [a, b), the tuning error taken out; no tone is black.
  double PixelValue(double a, double b) const;
  // Share of [a, b) that is dark, judged a millisecond at a time.
  double DarkShare(double a, double b) const;
  // One row of `values.size()` pixels of `pixel` working samples each from `start`.
  void SampleRow(double start, double pixel, const FaxRowSampling& sampling, std::vector<float>& values) const;

 private:
  std::size_t Slot(std::int64_t i) const { return static_cast<std::size_t>(i) & mask_; }
  double wr_;
  std::vector<std::complex<float>> ring_;
  std::vector<float> power_;  // |z|^2 beside each step, for the noise of a stretch
  std::vector<std::uint8_t> flags_;
  std::size_t mask_;
  std::int64_t n_ = 0;
  double offset_hz_ = 0;  // receiver tuning error measured over the phasing

 public:
  // As after `steps` steps, none of them held.
  void StartAt(std::int64_t steps) { n_ = steps; }
  void AddState(StateHash& h) const {
    h.Add(offset_hz_);
    digests_.Add(h, n_, static_cast<std::int64_t>(ring_.size()), [&](StateHash& to, std::int64_t from, std::int64_t until) {
      // Slots in one run: a span lies within one chunk, and the chunks within the ring.
      const std::size_t i = Slot(from), n = static_cast<std::size_t>(until - from);
      to.Bytes(ring_.data() + i, n * sizeof(ring_[0]));
      to.Bytes(power_.data() + i, n * sizeof(float));
      to.Bytes(flags_.data() + i, n);
    });
  }

 private:
  RingDigests digests_{static_cast<std::int64_t>(ring_.size())};
};

}  // namespace morvik::decode
