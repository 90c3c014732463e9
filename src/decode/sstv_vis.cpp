#include "decode/sstv_vis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "decode/front_end.h"
#include "decode/header_carrier.h"
#include "decode/sstv_units.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {
namespace {

using modes::kLeaderHz;
using modes::kSyncHz;
using modes::kVisBitMs;

constexpr double kLeaderToleranceHz = 200.0;  // the leader as seen at up to 150 Hz of tuning error
constexpr double kShortestLeaderMs = 150.0;   // of the 300 ms second leader, the part that must come
constexpr double kBitToleranceHz = 120.0;     // start and stop bits within this of 1200 Hz
constexpr double kDoubtfulHz = 160.0;         // a data bit further than this from both tones
constexpr double kBitsMs = 10 * kVisBitMs;    // start bit, eight bits, stop bit
constexpr double kExtendedBitsMs = (modes::kVisExtendedBits + 2) * kVisBitMs;  // with sixteen bits
constexpr double kLeadersMs = 2 * modes::kVisLeaderMs + modes::kVisBreakMs;

// The leader is followed in steps: the mean frequency over 10 ms, every 5 ms.
constexpr std::int64_t kStepSamples = 30;
constexpr std::int64_t kWindowSamples = 60;
constexpr int kLeaderMissesAllowed = 2;
constexpr double kLeaderShareNear = 0.5;
constexpr double kShareAfterMs = 15.0;
// A header without a leader: its start bit after this much silence (the sync detector's reading
// where no tone is), and every bit read clearly.
constexpr double kQuietBeforeMs = 100.0;
constexpr double kLargestOffsetHz = 150.0;
constexpr double kLeaderToneShare = 1.0;  // the leader's tone power at least its noise power
// A step whose window power passes this many times the median of the last steps' is a crash: it
// neither continues nor breaks a leader's run. A sample this many times the leader's median power
// is a crash's, left out of the header's readings.
constexpr double kCrashOverRecent = 4.0;
constexpr std::size_t kRecentSteps = 16;
constexpr float kCrashOverLeader = 4.0f;
constexpr double kDoubtfulEnergyShare = 0.5;  // a data bit's weaker tone this near its stronger
constexpr double kBitOverOthers = 2.0;        // a start or stop bit's energy over the other tones'
// A header read from a copy with a carrier taken out: the copy from this long before the fall to
// the start bit (the readings look 170 ms back) to this long after the longest header's bits.
constexpr double kCopyBeforeMs = 250.0;
constexpr double kCopyAfterMs = 40.0;

// Whether `byte` is a mode's eight header bits, parity bit included: such a header, read with no
// doubtful bit, stands without its stop bit (a fade may take that alone).
bool NamesAMode(int byte) {
  for (const modes::SstvMode& m : modes::AllSstvModes())
    if (m.vis >= 0 && modes::FormOfVis(m.vis) == modes::VisForm::kSeven && modes::VisByte(m) == byte) return true;
  return false;
}

// Whether the leader over [lead_a, lead_b] before the fall at `fall` is a tone, its power over
// the noise's; `ceiling` gets the power above which a sample is a crash's (infinite where the
// header has none), `noise` the noise power over the leader.
bool LeaderTone(const SampleStore& store, double lead_a, double lead_b, double fall, float& ceiling, double& noise) {
  // The noise power over the leader (a steady tone), for taking the noise's pull off; crashes
  // left out.
  ceiling = kCrashOverLeader * MedianPower(store, lead_a, lead_b);
  // Without a crash anywhere in the header, every reading takes its samples as they are.
  bool crash = false;
  for (auto k = static_cast<std::int64_t>(lead_a); !crash && k < static_cast<std::int64_t>(fall + SamplesOfMs(kBitsMs + 20)) && k < store.End(); ++k)
    crash = store.Power(k) > ceiling;
  if (!crash) ceiling = std::numeric_limits<float>::infinity();
  noise = FadingNoisePower(store, lead_a, lead_b);
  double power = 0;
  int counted = 0;
  for (auto k = static_cast<std::int64_t>(std::ceil(lead_a)); k <= static_cast<std::int64_t>(lead_b); ++k)
    if (store.Power(k) <= ceiling) power += store.Power(k), ++counted;
  power /= std::max(1, counted);
  return power - noise >= kLeaderToneShare * noise;
}

}  // namespace

VisDetector::VisDetector(std::complex<double> noise_lag) : noise_lag_(noise_lag) {}

VisDetector::~VisDetector() = default;

const SampleStore& VisDetector::WithoutCarrier(const SampleStore& store, double fall) {
  const double lead_a = std::max(static_cast<double>(store.Begin()), fall - SamplesOfMs(kLeadersMs - 10)), lead_b = fall - SamplesOfMs(15);
  if (!carrier_) carrier_ = std::make_unique<HeaderCarrier>();
  const auto from = static_cast<std::int64_t>(fall - SamplesOfMs(kCopyBeforeMs));
  const auto to = static_cast<std::int64_t>(fall + SamplesOfMs(kExtendedBitsMs + kCopyAfterMs));
  return carrier_->Remove(store, lead_a, lead_b, fall + SamplesOfMs(10), fall + SamplesOfMs(kBitsMs - 10), from, to, clean_) ? *clean_ : store;
}

void VisDetector::StartAt(std::int64_t samples) {
  until_step_ = static_cast<int>((kStepSamples - samples % kStepSamples) % kStepSamples + 1);
  // The steps that would have measured a window's power: at multiples of a step from one window on.
  const std::int64_t steps = samples > kWindowSamples ? (samples - 1) / kStepSamples - kWindowSamples / kStepSamples + 1 : 0;
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(steps, kRecentSteps));
  recent_power_.assign(kept, 0.0);
  recent_at_ = kept == kRecentSteps ? static_cast<std::size_t>((steps - kRecentSteps) % kRecentSteps) : 0;
  quiet_steps_ = static_cast<int>(std::min<std::int64_t>(steps, 1 << 30));
}

void VisDetector::AddState(StateHash& h) const {
  // (The carrier-free copy of a header is made afresh for each header read.)
  h.Add(run_start_, misses_, until_step_, candidates_, quiet_steps_, onsets_, recent_power_, recent_at_);
}

void VisDetector::TakeStep(std::int64_t n, const SampleStore& store) {
  until_step_ = kStepSamples;
  if (n < kWindowSamples + store.Begin()) return;
  const double a = static_cast<double>(n - kWindowSamples), hz = store.HzOver(a, static_cast<double>(n));
  // Silence, then a tone about the start bit's.
  if (IsNoTone(store.SyncHz(n - 1)) && IsNoTone(store.SyncHz(n - kWindowSamples))) {
    ++quiet_steps_;
  } else {
    if (quiet_steps_ * kStepSamples >= SamplesOfMs(kQuietBeforeMs) && std::abs(hz - kSyncHz) < kLeaderToleranceHz) {
      std::int64_t k = n - kWindowSamples;
      while (k < n && IsNoTone(store.SyncHz(k))) ++k;
      onsets_.push_back(static_cast<double>(k));
    }
    quiet_steps_ = 0;
  }
  const double power = store.SpreadOver(static_cast<double>(n - kWindowSamples), static_cast<double>(n - 1)).power;
  if (recent_power_.size() == kRecentSteps) {
    // Over kCrashOverRecent times the recent steps' median (the (kRecentSteps / 2 + 1)-th
    // smallest) exactly where that many of them, times kCrashOverRecent, lie under it: counted.
    int under = 0;
    for (const double r : recent_power_) under += kCrashOverRecent * r < power;
    const bool crash = under >= static_cast<int>(kRecentSteps / 2 + 1);
    recent_power_[recent_at_] = power;
    recent_at_ = (recent_at_ + 1) % kRecentSteps;
    if (crash) return;
  } else {
    recent_power_.push_back(power);
  }
  // On the leader: its mean frequency near the leader's, or, once on it for a while, most of the
  // power of the window's newer half there (a steady carrier elsewhere in the band pulls the mean
  // away while the leader fades; the newer half alone, so the run ends where the mean's would).
  // Band noise's runs are short, and are not looked at so.
  if (std::abs(hz - kLeaderHz) < kLeaderToleranceHz ||
      (run_start_ >= 0 && n - run_start_ >= SamplesOfMs(kShareAfterMs) && store.ShareNear(static_cast<double>(n - kWindowSamples / 2), static_cast<double>(n), kLeaderHz) >= kLeaderShareNear)) {
    if (run_start_ < 0) run_start_ = n - kWindowSamples;
    misses_ = 0;
    return;
  }
  if (run_start_ >= 0 && hz < kLeaderHz && static_cast<double>(n - run_start_) >= SamplesOfMs(kShortestLeaderMs))
    candidates_.push_back(static_cast<double>(n - kWindowSamples / 2));
  // A fade or a crash may take a step or two out of the leader without ending it.
  if (++misses_ > kLeaderMissesAllowed) run_start_ = -1;
}

std::optional<VisHeader> VisDetector::Poll(const SampleStore& store) {
  // Headers without a leader: the start bit's onset is the edge; the start and stop bits give the
  // tuning offset.
  while (!onsets_.empty() && (candidates_.empty() || onsets_.front() < candidates_.front())) {
    const double edge = onsets_.front();
    if (edge + SamplesOfMs(kBitsMs + 10) > static_cast<double>(store.End())) break;
    onsets_.erase(onsets_.begin());
    if (!store.Holds(edge, edge + SamplesOfMs(kBitsMs))) continue;
    const auto raw_hz = [&](int i) {
      return store.HzOver(edge + SamplesOfMs(i * kVisBitMs + 4), edge + SamplesOfMs((i + 1) * kVisBitMs - 4));
    };
    const double start_hz = raw_hz(0), stop_hz = raw_hz(9), offset = (start_hz + stop_hz) / 2 - kSyncHz;
    if (std::abs(offset) > kLargestOffsetHz || std::abs(start_hz - stop_hz) > kBitToleranceHz) continue;
    VisHeader h{.byte = 0, .start = edge, .end = edge + SamplesOfMs(kBitsMs), .offset_hz = offset, .doubtful_bits = 0};
    for (int i = 0; i < 8; ++i) {
      const double f = raw_hz(i + 1) - offset;
      if (f < kSyncHz) h.byte |= 1 << i;
      if (std::min(std::abs(f - modes::kVisOneHz), std::abs(f - modes::kVisZeroHz)) > kDoubtfulHz) ++h.doubtful_bits;
    }
    if (h.doubtful_bits > 0) continue;
    while (!candidates_.empty() && candidates_.front() < h.end) candidates_.erase(candidates_.begin());
    return h;
  }
  while (!candidates_.empty()) {
    const double fall = candidates_.front();
    if (fall + SamplesOfMs(kBitsMs + 10) > static_cast<double>(store.End())) return std::nullopt;
    candidates_.erase(candidates_.begin());
    const double lead_a = fall - SamplesOfMs(kShortestLeaderMs), lead_b = fall - SamplesOfMs(20);
    if (!store.Holds(lead_a - SamplesOfMs(20), fall + SamplesOfMs(kBitsMs))) continue;
    // The leader is a tone: band noise, whose mean frequency also lies near 1900 Hz, is not (a
    // carrier beside the leader does not make it less of one).
    float ceiling = 0;
    double noise = 0;
    if (!LeaderTone(store, lead_a, lead_b, fall, ceiling, noise)) continue;
    // A steady carrier in the leaders (before the decoder's notch has found it) is taken out of a
    // copy of the header, which is then read instead.
    const SampleStore& in = WithoutCarrier(store, fall);
    if (&in != &store && !LeaderTone(in, lead_a, lead_b, fall, ceiling, noise)) continue;
    const std::complex<double> pull = noise * noise_lag_;
    // The leader's frequency: over the whole of it, or where a crash lies in the header, the
    // median of its 10 ms pieces' (a crash's tail, under the ceiling, still drags a mean).
    double offset = in.HzOverQuiet(lead_a, lead_b, ceiling, pull) - kLeaderHz;
    if (!std::isinf(ceiling)) {
      std::vector<double> pieces;
      for (double x = lead_a; x + SamplesOfMs(10) <= lead_b; x += SamplesOfMs(10))
        pieces.push_back(in.HzOverQuiet(x, x + SamplesOfMs(10), ceiling, pull) - kLeaderHz);
      std::nth_element(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2), pieces.end());
      if (!pieces.empty()) offset = pieces[pieces.size() / 2];
    }
    // A leader as far off as the run allows at most (a run that a fade pulled there is none).
    if (std::abs(offset) > kLeaderToleranceHz) continue;
    // The start bit's edge: the strongest fall between 10 ms before and 10 ms after.
    const double half = SamplesOfMs(10);
    double edge = fall, best = -1e9;
    for (double x = fall - SamplesOfMs(15); x < fall + SamplesOfMs(15); x += 0.5) {
      const double step = in.HzOverQuiet(x - half, x, ceiling, pull) - in.HzOverQuiet(x, x + half, ceiling, pull);
      if (step > best) best = step, edge = x;
    }
    const auto bit_hz = [&](int i) {  // i = 0: start bit, 1..8: data and parity, 9: stop bit
      const double a = edge + SamplesOfMs(i * kVisBitMs + 4), b = edge + SamplesOfMs((i + 1) * kVisBitMs - 4);
      return in.HzOverQuiet(a, b, ceiling, pull) - offset;
    };
    // The start and stop bits at the sync tone: by their mean frequency, or where a crash dragged
    // that, by their energy there against the leader's and black's.
    const auto at_sync = [&](int i) {
      if (std::abs(bit_hz(i) - kSyncHz) <= kBitToleranceHz) return true;
      const double a = edge + SamplesOfMs(i * kVisBitMs + 4), b = edge + SamplesOfMs((i + 1) * kVisBitMs - 4);
      const double sync = in.PowerNear(a, b, kSyncHz + offset);
      return sync > kBitOverOthers * std::max(in.PowerNear(a, b, kLeaderHz + offset), in.PowerNear(a, b, modes::kBlackHz + offset));
    };
    if (!at_sync(0)) continue;
    VisHeader h{.byte = 0, .start = edge - SamplesOfMs(kLeadersMs), .end = edge + SamplesOfMs(kBitsMs),
                .offset_hz = offset, .doubtful_bits = 0};
    // The data bits by their tones' energy: a crash adds to both alike where it would drag a
    // mean frequency anywhere. What lies at a bit tone all through the leader (a carrier there)
    // is taken off first. A bit whose two energies lie close is doubtful.
    const auto steady_near = [&](double hz) {  // per sample, the median of the leader's 5 ms pieces
      std::vector<double> pieces;
      for (double x = lead_a; x + SamplesOfMs(5) <= lead_b; x += SamplesOfMs(5))
        pieces.push_back(in.PowerNear(x, x + SamplesOfMs(5), hz) / SamplesOfMs(5));
      if (pieces.empty()) return 0.0;
      std::nth_element(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2), pieces.end());
      return pieces[pieces.size() / 2];
    };
    const double one_floor = steady_near(modes::kVisOneHz + offset), zero_floor = steady_near(modes::kVisZeroHz + offset);
    // `count` bits from bit `from` on: their value, how many were doubtful and which.
    const auto read = [&](int from, int count) {
      int bits = 0, doubtful = 0, mask = 0;
      for (int i = 0; i < count; ++i) {
        const double a = edge + SamplesOfMs((from + i) * kVisBitMs + 4), b = edge + SamplesOfMs((from + i + 1) * kVisBitMs - 4);
        const double one = in.PowerNear(a, b, modes::kVisOneHz + offset) - one_floor * (b - a);
        const double zero = in.PowerNear(a, b, modes::kVisZeroHz + offset) - zero_floor * (b - a);
        if (one > zero) bits |= 1 << i;
        if (std::max(one, zero) <= 0 || std::min(one, zero) > kDoubtfulEnergyShare * std::max(one, zero))
          ++doubtful, mask |= 1 << i;
      }
      return std::tuple{bits, doubtful, mask};
    };
    std::tie(h.byte, h.doubtful_bits, h.doubtful_mask) = read(1, 8);
    // A 16-bit header's low byte: its high byte and stop bit follow (once they are in).
    bool extended = false;
    if (h.byte == modes::kVisExtendedLow) {
      if (!in.Holds(fall, edge + SamplesOfMs(kExtendedBitsMs + 10))) {
        candidates_.insert(candidates_.begin(), fall);
        return std::nullopt;
      }
      const auto [high, doubtful, mask] = read(9, 8);
      if (at_sync(17) && doubtful == 0) {
        h.byte |= high << 8;
        h.end = edge + SamplesOfMs(kExtendedBitsMs);
        extended = true;
      }
    }
    if (!extended && !at_sync(9) && !(h.doubtful_bits == 0 && NamesAMode(h.byte))) continue;
    // Later falls inside this header's bits are its own bits, not other headers.
    while (!candidates_.empty() && candidates_.front() < h.end) candidates_.erase(candidates_.begin());
    return h;
  }
  return std::nullopt;
}

}  // namespace morvik::decode
