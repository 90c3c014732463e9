#pragma once
// The recent band history the SSTV decoder samples from: per working sample, the running sum of
// the discriminator's lag products (so the mean frequency over any span, fractional edges
// included, costs two look-ups and one angle) the sync-smoothed frequency, the band power (and
// its running sum) and the band signal itself. About 22 s are held, a fixed 5 MB whatever the
// length of the stream. The running sums are in fixed point (2^-42, wrapping): a sum over any span
// held is exact, so it does not depend on what came before the span, nor on where the stream began.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "decode/front_end.h"
#include "decode/state_hash.h"

namespace morvik::decode {

class SampleStore {
 public:
  static constexpr int kBits = 17;  // 2^17 working samples: 21.8 s at 6 kHz
  static constexpr std::int64_t kCapacity = std::int64_t{1} << kBits;

  SampleStore();
  // Lag product k stands for the span [k - 1, k] of working-sample positions.
  void Push(std::complex<float> z, std::complex<float> lag, float sync_hz, float power) {
    running_re_ += ToFixed(lag.real());
    running_im_ += ToFixed(lag.imag());
    running_power_ += ToFixed(power);
    const std::size_t i = static_cast<std::size_t>(end_ & kMask);
    prefix_re_[i] = running_re_;
    prefix_im_[i] = running_im_;
    z_[i] = z;
    power_prefix_[i] = running_power_;
    hz_[i] = sync_hz;
    power_[i] = power;
    ++end_;
  }
  std::int64_t End() const { return end_; }
  // The oldest position a span may start at.
  std::int64_t Begin() const { return std::max(first_, end_ > kCapacity ? end_ - kCapacity + 1 : 0); }
  // Empties the store; the next sample pushed is position `at` (a copy of part of another store's
  // history, at its positions).
  void Restart(std::int64_t at);
  bool Holds(double a, double b) const { return a >= static_cast<double>(Begin()) && b <= static_cast<double>(end_ - 1); }
  // Mean frequency (Hz) over the positions a..b (b > a; within Holds).
  // `noise_lag`: what the noise adds to each lag product on average, taken off.
  double HzOver(double a, double b, std::complex<double> noise_lag = {}) const { return HzOfLag(LagFor(a, b, noise_lag)); }
  // The sum HzOver takes the angle of (for angles taken several at once: FastArgs).
  std::complex<double> LagFor(double a, double b, std::complex<double> noise_lag = {}) const {
    if (b - a < 1e-3) b = a + 1e-3;
    return LagOver(a, b) - (b - a) * noise_lag;
  }
  // The sum of the lag products over a..b (fractional edges included), the noise's pull left in.
  std::complex<double> LagOver(double a, double b) const;
  // Over the whole samples from a to b (within Holds): their count and their summed band power.
  struct Spread {
    int samples = 0;
    double power = 0;
  };
  Spread SpreadOver(double a, double b) const {
    // Positions are never negative here but for a span's start before the stream's: truncation
    // is the floor, one more the ceiling unless whole.
    const auto whole_a = static_cast<std::int64_t>(a);
    const auto first = std::max(whole_a + (static_cast<double>(whole_a) < a ? 1 : 0), Begin());
    const auto last = std::min(b < 0 ? std::int64_t{-1} : static_cast<std::int64_t>(b), end_ - 1);
    if (last < first) return {};
    const std::size_t j = static_cast<std::size_t>(last & kMask);
    // The sample before the first: still held (its slot is the next one to be written) or none.
    const Fixed before = first > 0 ? power_prefix_[static_cast<std::size_t>((first - 1) & kMask)] : 0;
    return {.samples = static_cast<int>(last - first + 1), .power = Between(before, power_prefix_[j])};
  }
  // Mean frequency (Hz) over the whole samples in [a, b] whose band power is at most `ceiling`:
  // a static crash, far louder than the tone it lands on, is left out instead of taking the mean
  // over. The noise's pull is taken off per sample kept. Within Holds.
  double HzOverQuiet(double a, double b, float ceiling, std::complex<double> noise_lag = {}) const;
  float SyncHz(std::int64_t n) const { return hz_[static_cast<std::size_t>(n & kMask)]; }
  // |z|^2 of the band signal at sample n.
  float Power(std::int64_t n) const { return power_[static_cast<std::size_t>(n & kMask)]; }
  std::complex<float> Band(std::int64_t n) const { return z_[static_cast<std::size_t>(n & kMask)]; }
  // The share of the band power over the whole samples in [a, b] that lies near `hz`: the power
  // of the band signal turned down by `hz` and summed coherently over 2.5 ms pieces (a 400 Hz
  // wide look at the tone, which a Doppler spread of a few hertz does not smear) over its power.
  // Near 1 for a tone at `hz` however it fades, about 0.2 for band noise. Within Holds.
  double ShareNear(double a, double b, double hz) const;
  // The power near `hz` over the whole samples in [a, b]: the band signal turned down by `hz`,
  // summed coherently over 5 ms pieces (a 200 Hz wide look: a tone 200 Hz away gives nothing).
  double PowerNear(double a, double b, double hz) const;

  // A new store as after `samples` samples (none of them held).
  void StartAt(std::int64_t samples) { end_ = samples; }
  // What is held, the sums as differences from the newest (so where the stream began is left out).
  void AddState(StateHash& h) const;

 private:
  static constexpr std::int64_t kMask = kCapacity - 1;
  using Fixed = std::uint64_t;
  static constexpr double kScale = 0x1p42;
  // llrint, inline: the library's is a call (three a sample); on x86-64 it is this one instruction
  // (the current rounding mode, the same result for every input).
  static Fixed ToFixed(float v) {
#if defined(__x86_64__)
    return static_cast<Fixed>(_mm_cvtsd_si64(_mm_set_sd(static_cast<double>(v) * kScale)));
#else
    return static_cast<Fixed>(std::llrint(static_cast<double>(v) * kScale));
#endif
  }
  // b - a; exact for the sums of spans held.
  // (Times 2^-42 rather than over 2^42: the same exact scaling, without a division's wait.)
  static double Between(Fixed a, Fixed b) { return static_cast<double>(static_cast<std::int64_t>(b - a)) * (1 / kScale); }
  std::complex<double> LagBetween(std::size_t i, std::size_t j) const {
    return {Between(prefix_re_[i], prefix_re_[j]), Between(prefix_im_[i], prefix_im_[j])};
  }

  std::vector<Fixed> prefix_re_, prefix_im_;
  std::vector<Fixed> power_prefix_;
  std::vector<float> hz_, power_;
  std::vector<std::complex<float>> z_;
  Fixed running_re_ = 0, running_im_ = 0, running_power_ = 0;
  std::int64_t end_ = 0;
  std::int64_t first_ = 0;  // the first position pushed
  RingDigests digests_{kCapacity};
};

// The band noise power (of |z|^2 a sample) over positions [a, b] from the band power's moments
// (see SnrMeter), as the median of the estimates of its 10 ms pieces: a tone whose envelope
// fades within the span (flutter) is steady over each piece, where over the whole span the
// changing envelope would read as noise. Spans within the store; 0 for an empty one.
double FadingNoisePower(const SampleStore& store, double a, double b);
// The median band power of the samples in [a, b] (every fourth; within the store); 0 for an
// empty span.
float MedianPower(const SampleStore& store, double a, double b);

}  // namespace morvik::decode
