#include "decode/carrier_notch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

constexpr double kLowestHz = 700.0, kHighestHz = 2700.0;
constexpr double kLineOverFloorDb = 12.0;     // the line over the median of the bins about it
constexpr int kFloorBins = 48;                // that median: this many bins either side
constexpr int kLineBins = 3;                  // leaving out the line's own
constexpr std::size_t kLinesTried = 3;        // the strongest lines of a block tried
constexpr int kBandFloorStep = 8;             // the band's median power from every eighth bin
constexpr std::size_t kStride = 2;            // a line's phasor from every other sample
constexpr unsigned kIdleEvery = 2;            // blocks looked at while no carrier is in sight
constexpr double kFarHz = 100.0;              // the signal's tone this far from the carrier
constexpr double kLeastFarShare = 0.25;       // for at least this share of the block
constexpr double kHeldShare = 0.5;            // the phasor there: at least this share of its power
constexpr double kCalmerShare = 0.7;          // the envelope's ripple once taken out, at most
constexpr int kRippleLag = 6;                 // 1 ms: the ripple of a beat, not of a fade
constexpr double kClearHeldShare = 0.8;       // margins that take one block
constexpr double kClearCalmerShare = 0.4;
constexpr double kSameHz = 2.0;               // one carrier from block to block
constexpr int kMissesToStop = 2;
constexpr double kFollowSeconds = 0.1;        // the phasor's estimate follows over this long
constexpr int kSpan = 9;                      // the signal's frequency: lag products over 1.5 ms
constexpr int kResumEvery = 4096;

double Ripple(const std::vector<std::complex<float>>& x, std::complex<double> c, double step) {
  // The envelope's power kRippleLag samples back, in a ring.
  double back[kRippleLag] = {};
  std::complex<double> rot{1.0, 0.0};
  const std::complex<double> turn = std::polar(1.0, step);
  double sum = 0;
  for (std::size_t n = 0; n < x.size(); ++n, rot *= turn) {
    const double p = std::norm(std::complex<double>(x[n]) - c * rot);
    double& then = back[n % kRippleLag];
    if (n >= kRippleLag) sum += (p - then) * (p - then);
    then = p;
  }
  return sum;
}

}  // namespace

CarrierNotch::CarrierNotch(double rate_hz)
    : rate_(rate_hz), block_(kBlock), spectrum_(kBlock), window_(kBlock), block_hz_(kBlock), lags_(kSpan) {
  for (std::size_t n = 0; n < kBlock; ++n) window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / kBlock));
  Reset();
}

CarrierNotch::~CarrierNotch() {
  if (!plan_) return;
  const std::lock_guard<std::mutex> hold(FftwPlanner());
  fftwf_destroy_plan(plan_);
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
  resting_ = 0;
  last_z_ = {};
  std::fill(lags_.begin(), lags_.end(), std::complex<float>{});
  lag_at_ = 0;
  lag_sum_ = {};
  since_resum_ = 0;
}

std::complex<float> CarrierNotch::Take(std::complex<float> z) {
  block_[filled_++] = z;
  std::complex<float> out = z;
  if (active_) {
    // The signal's own frequency, followed only while there is a carrier to take out.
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
    // Followed only where the signal's own tone is elsewhere; held while it is at the carrier.
    if (std::abs(HzOfLag(lag_sum_) - hz_) >= kFarHz)
      estimate_ += (std::complex<double>(z) * std::conj(phase_) - estimate_) / (kFollowSeconds * rate_);
    out = std::complex<float>(std::complex<double>(z) - estimate_ * phase_);
    phase_ *= turn_;
    if (since_resum_ % 1024 == 0) phase_ /= std::abs(phase_);
  }
  if (filled_ == kBlock) {
    filled_ = 0;
    // With no carrier, and none in sight in the block before, every other block is looked at
    // (a carrier stays for minutes).
    if (!active_ && !last_found_ && ++resting_ % kIdleEvery != 1) return out;
    const Candidate c = Examine();
    const bool same_as_last = last_found_ && std::abs(c.hz - last_found_hz_) < kSameHz;
    if (c.found && active_ && std::abs(c.hz - hz_) < kSameHz) {
      misses_ = 0;
    } else if (c.found && (same_as_last || c.clear)) {
      Start(c.hz);
    } else if (c.undecided && active_ && std::abs(c.hz - hz_) < kSameHz) {
      // The signal faded under the carrier: it goes on being taken out.
    } else if (active_ && ++misses_ >= kMissesToStop) {
      active_ = false;
      estimate_ = {};
    }
    last_found_ = c.found;
    last_found_hz_ = c.hz;
  }
  return out;
}

void CarrierNotch::StartAt(std::int64_t samples) {
  Reset();
  filled_ = static_cast<std::size_t>(samples % static_cast<std::int64_t>(kBlock));
  resting_ = static_cast<unsigned>(samples / static_cast<std::int64_t>(kBlock));
}

void CarrierNotch::AddState(StateHash& h) const {
  // The block so far (the rest is written before it is read); the carrier's phasor and the
  // signal's frequency only while one is taken out (Start sets them afresh).
  h.Bytes(block_.data(), filled_ * sizeof(block_[0]));
  h.Add(filled_, active_, last_found_, resting_ % kIdleEvery, since_resum_);
  if (last_found_) h.Add(last_found_hz_);
  if (active_) h.Add(misses_, hz_, turn_, phase_, estimate_, last_z_, lags_, lag_at_, lag_sum_);
}

void CarrierNotch::Start(double hz) {
  if (!active_) {  // the signal's frequency from the block's last samples on
    lag_sum_ = {};
    for (std::size_t i = 0; i < lags_.size(); ++i) {
      const std::size_t n = kBlock - lags_.size() + i;
      lags_[i] = block_[n] * std::conj(block_[n - 1]);
      lag_sum_ += std::complex<double>(lags_[i]);
    }
    lag_at_ = 0;
    last_z_ = block_[kBlock - 1];
  }
  active_ = true;
  misses_ = 0;
  hz_ = hz;
  turn_ = std::polar(1.0, 2 * M_PI * hz / rate_);
  phase_ = {1.0, 0.0};
  estimate_ = {};
}

CarrierNotch::Candidate CarrierNotch::Examine() {
  if (!plan_) {
    const std::lock_guard<std::mutex> hold(FftwPlanner());
    auto* data = reinterpret_cast<fftwf_complex*>(spectrum_.data());
    plan_ = fftwf_plan_dft_1d(static_cast<int>(kBlock), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  for (std::size_t n = 0; n < kBlock; ++n) spectrum_[n] = block_[n] * window_[n];
  fftwf_execute(plan_);
  const double bin_hz = rate_ / kBlock;
  const int lo = static_cast<int>(std::ceil(kLowestHz / bin_hz)), hi = static_cast<int>(kHighestHz / bin_hz);
  powers_.resize(kBlock);
  for (std::size_t n = 0; n < kBlock; ++n) powers_[n] = static_cast<double>(std::norm(spectrum_[n]));
  const auto power = [&](int k) { return powers_[static_cast<std::size_t>(k)]; };
  // Well over the floor: 10 log10(p / median) >= kLineOverFloorDb. A maximum that fewer than
  // half its floor bins lie under p / that ratio (with a margin far beyond rounding) cannot be,
  // and is passed over before the median is sought.
  const double least_ratio = std::pow(10.0, kLineOverFloorDb / 10) / (1 + 1e-6);
  // The narrow lines: local maxima well over the bins about them, strongest first (a picture's
  // own steady tones make lines too, and may outdo the carrier's).
  std::vector<std::pair<double, int>> lines;
  std::vector<double> floor;
  // A line must pass the band's median first (cheap), then the bins about it.
  for (int k = lo; k <= hi; k += kBandFloorStep) floor.push_back(power(k));
  std::nth_element(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(floor.size() / 2), floor.end());
  const double over = std::pow(10.0, kLineOverFloorDb / 10), band_floor = floor[floor.size() / 2] * over;
  std::vector<std::pair<double, int>> peaks;  // local maxima over the band's floor, strongest first
  for (int k = lo; k <= hi; ++k) {
    const double p = power(k);
    if (p > band_floor && p >= power(k - 1) && p > power(k + 1)) peaks.push_back({p, k});
  }
  std::sort(peaks.begin(), peaks.end(), std::greater<>());
  for (const auto& [p, k] : peaks) {
    if (lines.size() == kLinesTried) break;
    const int first = std::max(1, k - kFloorBins), last = std::min(static_cast<int>(kBlock) - 2, k + kFloorBins);
    const double under = p / least_ratio;
    int bins = 0, below = 0;
    for (int j = first; j <= last; j += 2)
      if (std::abs(j - k) > kLineBins) ++bins, below += power(j) <= under;
    if (below < bins / 2 + 1) continue;
    floor.clear();
    for (int j = first; j <= last; j += 2)
      if (std::abs(j - k) > kLineBins) floor.push_back(power(j));
    std::nth_element(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(floor.size() / 2), floor.end());
    if (p >= over * floor[floor.size() / 2]) lines.push_back({p, k});
  }
  if (lines.empty() && !active_) return {};
  // The signal's own frequency over the block, for every line tried.
  std::complex<double> sum{};
  for (std::size_t n = 1; n < kBlock; ++n) {
    sum += std::complex<double>(block_[n]) * std::conj(std::complex<double>(block_[n - 1]));
    if (n > kSpan) sum -= std::complex<double>(block_[n - kSpan]) * std::conj(std::complex<double>(block_[n - kSpan - 1]));
    if (n % kStride == 0) block_hz_[n] = static_cast<float>(HzOfLag(sum));
  }
  Candidate undecided;
  // The carrier being taken out is looked at first, whatever outshines it in this block.
  if (active_) {
    const Candidate again = Try(hz_);
    if (again.found) return again;
    if (again.undecided) undecided = again;
  }
  for (const auto& [p, peak] : lines) {
    // The line's frequency between bins: a parabola through the log powers.
    const double a = std::log(power(peak - 1) + 1e-30), b = std::log(p), c = std::log(power(peak + 1) + 1e-30);
    const double d = a - 2 * b + c;
    const Candidate tried = Try((peak + (d < 0 ? 0.5 * (a - c) / d : 0.0)) * bin_hz);
    if (tried.found) return tried;
    if (tried.undecided && !undecided.undecided) undecided = tried;
  }
  return undecided;
}

CarrierNotch::Candidate CarrierNotch::Try(double hz) const {
  // The line's phasor over the block, and over the samples where the signal's tone is far from it.
  const double step = -2 * M_PI * hz / rate_;
  const std::complex<double> turn = std::polar(1.0, step);
  std::complex<double> rot{1.0, 0.0}, all{}, far{};
  std::size_t far_count = 0;
  const std::complex<double> stride_turn = std::pow(turn, kStride);
  for (std::size_t n = 0; n < kBlock; n += kStride, rot *= stride_turn) {
    const std::complex<double> u = std::complex<double>(block_[n]) * rot;
    all += u;
    if (n > kSpan && std::abs(block_hz_[n] - hz) >= kFarHz) far += u, ++far_count;
  }
  if (far_count < kLeastFarShare * kBlock / kStride) return {.found = false, .clear = false, .undecided = true, .hz = hz};
  all /= static_cast<double>(kBlock / kStride);
  far /= static_cast<double>(far_count);
  if (std::norm(far) < kHeldShare * std::norm(all)) return {};
  const double calmer = Ripple(block_, far, -step) / std::max(Ripple(block_, {}, -step), 1e-30);
  if (calmer >= kCalmerShare) return {};
  return {.found = true, .clear = std::norm(far) >= kClearHeldShare * std::norm(all) && calmer <= kClearCalmerShare,
          .undecided = false, .hz = hz};
}

}  // namespace morvik::decode
