#pragma once
// The recent band history the SSTV decoder samples from: per working sample, the running sum of
// the discriminator's lag products (so the mean frequency over any span, fractional edges
// included, costs two look-ups and one angle) the sync-smoothed frequency and the band power.
// About 22 s are held, a fixed 5.5 MB whatever the length of the stream.
#include <complex>
#include <cstdint>
#include <vector>

namespace morvik::decode {

class SampleStore {
 public:
  static constexpr int kBits = 17;  // 2^17 working samples: 21.8 s at 6 kHz
  static constexpr std::int64_t kCapacity = std::int64_t{1} << kBits;

  SampleStore();
  // Lag product k stands for the span [k - 1, k] of working-sample positions.
  void Push(std::complex<float> lag, float sync_hz, float power) {
    running_ += std::complex<double>(lag);
    running_power_ += power;
    running_square_ += static_cast<double>(power) * power;
    wild_ += sync_hz < kWildBelowHz || sync_hz > kWildAboveHz;
    const std::size_t i = static_cast<std::size_t>(end_ & kMask);
    prefix_[i] = running_;
    power_prefix_[i] = running_power_;
    square_prefix_[i] = running_square_;
    wild_prefix_[i] = wild_;
    hz_[i] = sync_hz;
    power_[i] = power;
    ++end_;
  }
  std::int64_t End() const { return end_; }
  // The oldest position a span may start at.
  std::int64_t Begin() const { return end_ > kCapacity ? end_ - kCapacity + 1 : 0; }
  bool Holds(double a, double b) const { return a >= static_cast<double>(Begin()) && b <= static_cast<double>(end_ - 1); }
  // Mean frequency (Hz) over the positions a..b (b > a; within Holds).
  // `noise_lag`: what the noise adds to each lag product on average, taken off.
  double HzOver(double a, double b, std::complex<double> noise_lag = {}) const;
  // The sum of the lag products over a..b (fractional edges included), the noise's pull left in.
  std::complex<double> LagOver(double a, double b) const { return PrefixAt(b) - PrefixAt(a); }
  // Over the whole samples from a to b (within Holds): their count, their summed band power and
  // its square (the moments that tell a steady tone's power from the noise's), and how many of them
  // had a frequency far outside the picture band (no tone at all counts too): what a click, a crash
  // or a dropout leaves.
  struct Spread {
    int samples = 0;
    double power = 0, square = 0;
    int wild = 0;
  };
  Spread SpreadOver(double a, double b) const;
  float SyncHz(std::int64_t n) const { return hz_[static_cast<std::size_t>(n & kMask)]; }
  // |z|^2 of the band signal at sample n.
  float Power(std::int64_t n) const { return power_[static_cast<std::size_t>(n & kMask)]; }

 private:
  static constexpr std::int64_t kMask = kCapacity - 1;
  std::complex<double> PrefixAt(double x) const;

  // The smoothed frequency counts as far outside the band below and above these (the band runs
  // 1500 to 2300 Hz, the syncs 1200 Hz; the band filter passes 700 to 2700 Hz).
  static constexpr float kWildBelowHz = 1050.0f, kWildAboveHz = 2650.0f;

  std::vector<std::complex<double>> prefix_;
  std::vector<double> power_prefix_, square_prefix_;
  std::vector<std::uint32_t> wild_prefix_;
  std::vector<float> hz_, power_;
  std::complex<double> running_{};
  double running_power_ = 0, running_square_ = 0;
  std::uint32_t wild_ = 0;
  std::int64_t end_ = 0;
};

}  // namespace morvik::decode
