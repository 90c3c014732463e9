#include "decode/carrier_notch.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

constexpr std::size_t kBlock = 8192;          // 1.37 s at the working rate: 0.73 Hz a bin
constexpr double kLowestHz = 700.0, kHighestHz = 2700.0;
constexpr double kLineOverFloorDb = 12.0;     // the line over the median of the bins about it
constexpr int kFloorBins = 48;                // that median: this many bins either side
constexpr int kLineBins = 3;                  // leaving out the line's own
constexpr double kFarHz = 100.0;              // the signal's tone this far from the carrier
constexpr double kLeastFarShare = 0.25;       // for at least this share of the block
constexpr double kHeldShare = 0.5;            // the phasor there: at least this share of its power
constexpr double kCalmerShare = 0.7;          // the envelope's ripple once taken out, at most
constexpr int kRippleLag = 6;                 // 1 ms: the ripple of a beat, not of a fade
constexpr double kSameHz = 2.0;               // one carrier from block to block
constexpr int kMissesToStop = 2;
constexpr double kFollowSeconds = 0.1;        // the phasor's estimate follows over this long
constexpr int kSpan = 9;                      // the signal's frequency: lag products over 1.5 ms
constexpr int kResumEvery = 4096;

double Ripple(const std::vector<std::complex<float>>& x, std::complex<double> c, double step) {
  std::vector<double> p(x.size());
  std::complex<double> rot{1.0, 0.0};
  const std::complex<double> turn = std::polar(1.0, step);
  for (std::size_t n = 0; n < x.size(); ++n, rot *= turn) p[n] = std::norm(std::complex<double>(x[n]) - c * rot);
  double sum = 0;
  for (std::size_t n = kRippleLag; n < p.size(); ++n) sum += (p[n] - p[n - kRippleLag]) * (p[n] - p[n - kRippleLag]);
  return sum;
}

}  // namespace

CarrierNotch::CarrierNotch(double rate_hz)
    : rate_(rate_hz), block_(kBlock), spectrum_(kBlock), window_(kBlock), lags_(kSpan) {
  for (std::size_t n = 0; n < kBlock; ++n) window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / kBlock));
  Reset();
}

CarrierNotch::~CarrierNotch() {
  if (plan_) fft_destroy_plan(plan_);
}

void CarrierNotch::Reset() {
  filled_ = 0;
  active_ = false;
  hz_ = 0;
  turn_ = phase_ = {1.0, 0.0};
  estimate_ = {};
  misses_ = 0;
  last_found_ = false;
  last_found_hz_ = 0;
  last_z_ = {};
  std::fill(lags_.begin(), lags_.end(), std::complex<float>{});
  lag_at_ = 0;
  lag_sum_ = {};
  since_resum_ = 0;
}

std::complex<float> CarrierNotch::Process(std::complex<float> z) {
  block_[filled_++] = z;
  const std::complex<float> lag = z * std::conj(last_z_);
  last_z_ = z;
  std::complex<float>& slot = lags_[lag_at_];
  lag_sum_ += std::complex<double>(lag) - std::complex<double>(slot);
  slot = lag;
  if (++lag_at_ == lags_.size()) lag_at_ = 0;
  if (++since_resum_ == kResumEvery) {
    since_resum_ = 0;
    lag_sum_ = {};
    for (const auto& v : lags_) lag_sum_ += std::complex<double>(v);
  }
  std::complex<float> out = z;
  if (active_) {
    // Followed only where the signal's own tone is elsewhere; held while it is at the carrier.
    if (std::abs(HzOfLag(lag_sum_) - hz_) >= kFarHz)
      estimate_ += (std::complex<double>(z) * std::conj(phase_) - estimate_) / (kFollowSeconds * rate_);
    out = std::complex<float>(std::complex<double>(z) - estimate_ * phase_);
    phase_ *= turn_;
    if (since_resum_ % 1024 == 0) phase_ /= std::abs(phase_);
  }
  if (filled_ == kBlock) {
    filled_ = 0;
    const Candidate c = Examine();
    const bool same_as_last = last_found_ && std::abs(c.hz - last_found_hz_) < kSameHz;
    if (c.found && active_ && std::abs(c.hz - hz_) < kSameHz) {
      misses_ = 0;
    } else if (c.found && same_as_last) {
      Start(c.hz);
    } else if (active_ && ++misses_ >= kMissesToStop) {
      active_ = false;
      estimate_ = {};
    }
    last_found_ = c.found;
    last_found_hz_ = c.hz;
  }
  return out;
}

void CarrierNotch::Start(double hz) {
  active_ = true;
  misses_ = 0;
  hz_ = hz;
  turn_ = std::polar(1.0, 2 * M_PI * hz / rate_);
  phase_ = {1.0, 0.0};
  estimate_ = {};
}

CarrierNotch::Candidate CarrierNotch::Examine() {
  if (!plan_) plan_ = fft_create_plan(kBlock, spectrum_.data(), spectrum_.data(), LIQUID_FFT_FORWARD, 0);
  for (std::size_t n = 0; n < kBlock; ++n) spectrum_[n] = block_[n] * window_[n];
  fft_execute(plan_);
  const double bin_hz = rate_ / kBlock;
  const int lo = static_cast<int>(std::ceil(kLowestHz / bin_hz)), hi = static_cast<int>(kHighestHz / bin_hz);
  int peak = lo;
  for (int k = lo; k <= hi; ++k)
    if (std::norm(spectrum_[static_cast<std::size_t>(k)]) > std::norm(spectrum_[static_cast<std::size_t>(peak)])) peak = k;
  const auto power = [&](int k) { return static_cast<double>(std::norm(spectrum_[static_cast<std::size_t>(k)])); };
  if (power(peak) <= 0) return {};
  std::vector<double> floor;
  for (int k = std::max(1, peak - kFloorBins); k <= std::min(static_cast<int>(kBlock) - 2, peak + kFloorBins); ++k)
    if (std::abs(k - peak) > kLineBins) floor.push_back(power(k));
  std::nth_element(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(floor.size() / 2), floor.end());
  if (10 * std::log10(power(peak) / std::max(floor[floor.size() / 2], 1e-30)) < kLineOverFloorDb) return {};
  // The line's frequency between bins: a parabola through the log powers.
  const double a = std::log(power(peak - 1) + 1e-30), b = std::log(power(peak)), c = std::log(power(peak + 1) + 1e-30);
  const double d = a - 2 * b + c;
  const double hz = (peak + (d < 0 ? 0.5 * (a - c) / d : 0.0)) * bin_hz;
  // The line's phasor over the block, and over the samples where the signal's tone is far from it.
  const double step = -2 * M_PI * hz / rate_;
  const std::complex<double> turn = std::polar(1.0, step);
  std::complex<double> rot{1.0, 0.0}, all{}, far{};
  std::complex<double> sum{};
  std::size_t far_count = 0;
  for (std::size_t n = 0; n < kBlock; ++n, rot *= turn) {
    const std::complex<double> u = std::complex<double>(block_[n]) * rot;
    all += u;
    if (n > 0) sum += std::complex<double>(block_[n]) * std::conj(std::complex<double>(block_[n - 1]));
    if (n > kSpan) sum -= std::complex<double>(block_[n - kSpan]) * std::conj(std::complex<double>(block_[n - kSpan - 1]));
    if (n > kSpan && std::abs(HzOfLag(sum) - hz) >= kFarHz) far += u, ++far_count;
  }
  if (far_count < kLeastFarShare * kBlock) return {};
  all /= static_cast<double>(kBlock);
  far /= static_cast<double>(far_count);
  if (std::norm(far) < kHeldShare * std::norm(all)) return {};
  if (Ripple(block_, far, -step) >= kCalmerShare * Ripple(block_, {}, -step)) return {};
  return {true, hz};
}

}  // namespace morvik::decode
