#include "decode/header_carrier.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

#include "decode/carrier_notch.h"
#include "decode/front_end.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {
namespace {

constexpr double kLowestHz = 700.0, kHighestHz = 2700.0;
constexpr std::size_t kLinesTried = 3;       // the strongest lines of the leaders' spectrum
constexpr double kLeaderSearchHz = 250.0;    // the leader: the strongest bin this near 1900 Hz
constexpr double kLeaderSpreadHz = 30.0;     // its power this near it (a fading path smears it)
constexpr double kLeaderShare = 0.5;         // at least this share of the band's, the carrier's left out
constexpr double kOverBandDb = 15.0;         // a line over the band's median bin
constexpr double kOverLocalDb = 12.0;        // and over the median of the bins about it
constexpr int kLocalBins = 48, kLineBins = 3;
constexpr double kHalvesPowerRatio = 4.0;    // a carrier stays: its power alike in both halves
constexpr double kDriftHz = 1.5;             // and its phase turns at its line's frequency

double MedianOf(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The mean of z(n) turned down by `hz` over [a, b], the phase taken at `centre`.
std::complex<double> Phasor(const SampleStore& in, std::int64_t a, std::int64_t b, double hz, double centre) {
  const double step = -2 * M_PI * hz / kWorkingRateHz;
  const std::complex<double> turn = std::polar(1.0, step);
  std::complex<double> rot = std::polar(1.0, step * (static_cast<double>(a) - centre)), sum{};
  for (std::int64_t n = a; n <= b; ++n, rot *= turn) sum += std::complex<double>(in.Band(n)) * rot;
  return sum / static_cast<double>(b - a + 1);
}

}  // namespace

HeaderCarrier::HeaderCarrier() : spectrum_(kSize), powers_(kSize) {}

HeaderCarrier::~HeaderCarrier() {
  if (!plan_) return;
  const std::lock_guard<std::mutex> hold(FftwPlanner());
  fftwf_destroy_plan(plan_);
}

bool HeaderCarrier::Remove(const SampleStore& in, double lead_a, double lead_b, double after_from, double after_to,
                           std::int64_t from, std::int64_t to, std::unique_ptr<SampleStore>& out) {
  const auto a = static_cast<std::int64_t>(std::ceil(lead_a));
  const auto b = std::min(static_cast<std::int64_t>(lead_b), a + kSize - 1);
  const std::int64_t count = b - a + 1;
  if (count < kSize / 4) return false;
  if (!plan_) {
    const std::lock_guard<std::mutex> hold(FftwPlanner());
    auto* data = reinterpret_cast<fftwf_complex*>(spectrum_.data());
    plan_ = fftwf_plan_dft_1d(kSize, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  // A Hann window over the leaders (worked out again only when their length changes), zeros after.
  if (static_cast<std::int64_t>(window_.size()) != count) {
    window_.resize(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n)
      window_[static_cast<std::size_t>(n)] =
          static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / static_cast<double>(count - 1)));
  }
  for (std::int64_t n = 0; n < count; ++n)
    spectrum_[static_cast<std::size_t>(n)] = in.Band(a + n) * window_[static_cast<std::size_t>(n)];
  std::fill(spectrum_.begin() + count, spectrum_.end(), std::complex<float>{});
  fftwf_execute(plan_);
  for (int k = 0; k < kSize; ++k) powers_[static_cast<std::size_t>(k)] = std::norm(spectrum_[static_cast<std::size_t>(k)]);
  const double bin_hz = kWorkingRateHz / kSize;
  const auto bin = [&](double hz) { return static_cast<int>(std::lround(hz / bin_hz)); };
  const auto power = [&](int k) { return powers_[static_cast<std::size_t>(k)]; };
  const int lo = bin(kLowestHz), hi = bin(kHighestHz);
  std::vector<double> floor;
  for (int k = lo; k <= hi; ++k) floor.push_back(power(k));
  const double band_floor = MedianOf(floor) * std::pow(10.0, kOverBandDb / 10);
  // The narrow lines, strongest first: the leader's own among them (it may fade below the carrier).
  std::vector<std::pair<double, int>> lines;
  for (int k = lo; k <= hi; ++k)
    if (power(k) > band_floor && power(k) >= power(k - 1) && power(k) > power(k + 1)) lines.push_back({power(k), k});
  std::sort(lines.begin(), lines.end(), std::greater<>());
  if (lines.size() > kLinesTried) lines.resize(kLinesTried);
  // The leaders are one tone: with the carrier's bins left out, the most of the band's power lies
  // about the strongest bin near 1900 Hz (a picture's tones, which may hold steady lines of their
  // own, spread over the band).
  int leader = bin(modes::kLeaderHz);
  for (int k = bin(modes::kLeaderHz - kLeaderSearchHz); k <= bin(modes::kLeaderHz + kLeaderSearchHz); ++k)
    if (power(k) > power(leader)) leader = k;
  const int spread = bin(kLeaderSpreadHz);
  const auto one_tone = [&](int carrier) {
    double all = 0, near = 0;
    for (int k = lo; k <= hi; ++k) {
      if (std::abs(k - carrier) <= kLineBins) continue;
      all += power(k);
      if (std::abs(k - leader) <= spread) near += power(k);
    }
    return near >= kLeaderShare * all;
  };
  const std::int64_t mid = a + count / 2;
  const double centre = static_cast<double>(a + b) / 2;
  const auto after_a = static_cast<std::int64_t>(std::ceil(after_from)), after_b = std::min(static_cast<std::int64_t>(after_to), in.End() - 1);
  for (const auto& [p, line] : lines) {
    floor.clear();
    for (int k = line - kLocalBins; k <= line + kLocalBins; ++k)
      if (std::abs(k - line) > kLineBins) floor.push_back(power(k));
    if (std::abs(line - leader) <= spread || p < std::pow(10.0, kOverLocalDb / 10) * MedianOf(floor) || !one_tone(line))
      continue;
    // Between bins: a parabola through the log powers.
    const double l = std::log(power(line - 1) + 1e-30), c = std::log(p), r = std::log(power(line + 1) + 1e-30);
    const double d = l - 2 * c + r;
    double hz = (line + (d < 0 ? 0.5 * (l - r) / d : 0.0)) * bin_hz;
    // Steady: alike in both halves, its phase turning between them by no more than a little
    // frequency error (the turn then corrects the frequency), and still there after the leaders
    // (the leader's own line is not).
    const std::complex<double> p1 = Phasor(in, a, mid - 1, hz, centre), p2 = Phasor(in, mid, b, hz, centre);
    const double n1 = std::norm(p1), n2 = std::norm(p2);
    if (std::max(n1, n2) > kHalvesPowerRatio * std::min(n1, n2)) continue;
    const double turned = std::arg(p2 * std::conj(p1)) / (static_cast<double>(count) / 2);  // radians a sample
    if (std::abs(turned) > 2 * M_PI * kDriftHz / kWorkingRateHz) continue;
    hz += turned * kWorkingRateHz / (2 * M_PI);
    const std::complex<double> at_centre = Phasor(in, a, b, hz, centre);
    if (after_b - after_a < kSize / 16 ||
        kHalvesPowerRatio * std::norm(Phasor(in, after_a, after_b, hz, centre)) < std::norm(at_centre))
      continue;
    if (!out) out = std::make_unique<SampleStore>();
    return Subtract(in, hz, at_centre, centre, from, to, *out);
  }
  return false;
}

bool HeaderCarrier::Subtract(const SampleStore& in, double hz, std::complex<double> at_centre, double centre,
                             std::int64_t from, std::int64_t to, SampleStore& out) {
  hz_ = hz;
  // The copy: the carrier's phasor turned to each sample and taken off; lag products and power
  // again from what is left.
  from = std::max(from, in.Begin() + 1);
  to = std::min(to, in.End() - 1);
  out.Restart(from);
  const double step = 2 * M_PI * hz / kWorkingRateHz;
  const std::complex<double> turn = std::polar(1.0, step);
  std::complex<double> carrier = at_centre * std::polar(1.0, step * (static_cast<double>(from - 1) - centre));
  std::complex<float> last = std::complex<float>(std::complex<double>(in.Band(from - 1)) - carrier);
  for (std::int64_t n = from; n <= to; ++n) {
    carrier *= turn;
    const auto z = std::complex<float>(std::complex<double>(in.Band(n)) - carrier);
    out.Push(z, z * std::conj(last), in.SyncHz(n), std::norm(z));
    last = z;
  }
  return true;
}

}  // namespace morvik::decode
