#include "decode/sample_store.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "decode/front_end.h"
#include "platform/dsp/float_select.h"

namespace morvik::decode {

SampleStore::SampleStore()
    : prefix_re_(static_cast<std::size_t>(kCapacity)), prefix_im_(static_cast<std::size_t>(kCapacity)),
      power_prefix_(static_cast<std::size_t>(kCapacity)),
      hz_(static_cast<std::size_t>(kCapacity)), power_(static_cast<std::size_t>(kCapacity)),
      z_(static_cast<std::size_t>(kCapacity)) {}

void SampleStore::Restart(std::int64_t at) {
  end_ = first_ = at;
  digests_.Forget();
  // The sums before the first sample (spans from it on are differences from them).
  const auto before = static_cast<std::size_t>((at - 1) & kMask);
  prefix_re_[before] = running_re_;
  prefix_im_[before] = running_im_;
  power_prefix_[before] = running_power_;
}

std::complex<double> SampleStore::LagOver(double a, double b) const {
  const double lo = static_cast<double>(Begin()), hi = static_cast<double>(end_ - 1);
  a = std::clamp(a, lo, hi);
  b = std::clamp(b, lo, hi);
  const auto ia = static_cast<std::int64_t>(a), ib = static_cast<std::int64_t>(b);
  const double fa = a - static_cast<double>(ia), fb = b - static_cast<double>(ib);
  const auto slot = [](std::int64_t n) { return static_cast<std::size_t>(n & kMask); };
  std::complex<double> sum = LagBetween(slot(ia), slot(ib));
  if (fb != 0.0 && ib + 1 < end_) sum += fb * LagBetween(slot(ib), slot(ib + 1));
  if (fa != 0.0 && ia + 1 < end_) sum -= fa * LagBetween(slot(ia), slot(ia + 1));
  return sum;
}

void SampleStore::AddState(StateHash& h) const {
  // Each position's values, and the sums' steps into it from the position before (where that is
  // held: the oldest's step is never read); the sums themselves depend on where the stream began.
  const std::int64_t first = end_ - kCapacity;
  std::vector<Fixed> steps;
  digests_.Add(h, end_, kCapacity, [&](StateHash& to, std::int64_t from, std::int64_t until) {
    // Slots in one run: a span lies within one chunk, and the chunks within the ring.
    const auto i = static_cast<std::size_t>(from & kMask);
    const auto n = static_cast<std::size_t>(until - from);
    to.Bytes(hz_.data() + i, n * sizeof(float));
    to.Bytes(power_.data() + i, n * sizeof(float));
    to.Bytes(z_.data() + i, n * sizeof(z_[0]));
    steps.clear();
    for (std::size_t k = i + 1; k < i + n; ++k)
      steps.insert(steps.end(), {prefix_re_[k] - prefix_re_[k - 1], prefix_im_[k] - prefix_im_[k - 1],
                                 power_prefix_[k] - power_prefix_[k - 1]});
    to.Add(steps);
  });
  // The step into each whole chunk's first position, left out of the chunk's digest.
  for (std::int64_t n = (first / RingDigests::kChunk + 1) * RingDigests::kChunk; n < end_; n += RingDigests::kChunk) {
    if (n <= first) continue;
    const auto i = static_cast<std::size_t>(n & kMask), before = static_cast<std::size_t>((n - 1) & kMask);
    h.Add(prefix_re_[i] - prefix_re_[before], prefix_im_[i] - prefix_im_[before], power_prefix_[i] - power_prefix_[before]);
  }
  h.Add(Begin());
  if (end_ <= kCapacity) h.Add(running_re_, running_im_, running_power_);  // spans from the stream's start read them
}

double SampleStore::HzOverQuiet(double a, double b, float ceiling, std::complex<double> noise_lag) const {
  if (std::isinf(ceiling)) return HzOver(a, b, noise_lag);
  std::complex<double> sum{};
  int kept = 0;
  for (auto k = std::max(static_cast<std::int64_t>(std::ceil(a)), Begin() + 1); k <= static_cast<std::int64_t>(b) && k < end_; ++k) {
    if (power_[static_cast<std::size_t>(k & kMask)] > ceiling) continue;
    sum += LagBetween(static_cast<std::size_t>((k - 1) & kMask), static_cast<std::size_t>(k & kMask));
    ++kept;
  }
  if (kept == 0) return HzOver(a, b, noise_lag);
  return HzOfLag(sum - static_cast<double>(kept) * noise_lag);
}

namespace {

// Over the whole samples of [a, b] in pieces of `piece`: the coherent power near `hz` and the
// power, summed.
template <typename Z>
std::pair<double, double> NearAndAll(const Z& z_at, std::int64_t first, std::int64_t last, double hz, int piece) {
  const std::complex<double> turn = std::polar(1.0, -2 * M_PI * hz / kWorkingRateHz);
  double near = 0, all = 0;
  for (std::int64_t at = first; at + piece - 1 <= last; at += piece) {
    std::complex<double> sum{}, rot{1.0, 0.0};
    for (std::int64_t k = at; k < at + piece; ++k, rot *= turn) {
      const std::complex<double> v(z_at(k));
      sum += v * rot;
      all += std::norm(v);
    }
    near += std::norm(sum) / piece;
  }
  return {near, all};
}

}  // namespace

double SampleStore::PowerNear(double a, double b, double hz) const {
  const auto first = std::max(static_cast<std::int64_t>(std::ceil(a)), Begin());
  const auto last = std::min(static_cast<std::int64_t>(b), end_ - 1);
  return NearAndAll([&](std::int64_t k) { return z_[static_cast<std::size_t>(k & kMask)]; }, first, last, hz, 30).first;
}

double SampleStore::ShareNear(double a, double b, double hz) const {
  const auto first = std::max(static_cast<std::int64_t>(std::ceil(a)), Begin());
  const auto last = std::min(static_cast<std::int64_t>(b), end_ - 1);
  const auto [near, all] =
      NearAndAll([&](std::int64_t k) { return z_[static_cast<std::size_t>(k & kMask)]; }, first, last, hz, 15);
  return all > 0 ? near / all : 0.0;
}

float MedianPower(const SampleStore& store, double a, double b) {
  constexpr std::int64_t kMedianStride = 4;  // every fourth sample tells the median as well
  std::vector<float> p;
  if (b >= a) p.reserve(static_cast<std::size_t>(b - a) + 2);
  for (auto k = static_cast<std::int64_t>(std::ceil(std::max(a, static_cast<double>(store.Begin()))));
       k <= static_cast<std::int64_t>(b) && k < store.End(); k += kMedianStride)
    p.push_back(store.Power(k));
  if (p.empty()) return 0.0f;
  return KthSmallest(p, p.size() / 2);
}

double FadingNoisePower(const SampleStore& store, double a, double b) {
  constexpr std::int64_t kPiece = 60;  // 10 ms at the working rate
  const auto first = static_cast<std::int64_t>(std::ceil(std::max(a, static_cast<double>(store.Begin()))));
  const auto last = static_cast<std::int64_t>(std::min(b, static_cast<double>(store.End() - 1)));
  std::vector<double> pieces;
  for (std::int64_t at = first; at <= last; at += kPiece) {
    SnrMeter meter(1.0);
    const std::int64_t end = std::min(last + 1, at + kPiece);
    if (end - at < kPiece / 2 && !pieces.empty()) break;  // a short remainder adds only noise
    for (std::int64_t k = at; k < end; ++k) meter.AddPower(store.Power(k));
    pieces.push_back(meter.NoisePower());
  }
  if (pieces.empty()) return 0.0;
  std::nth_element(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2), pieces.end());
  return pieces[pieces.size() / 2];
}

}  // namespace morvik::decode
