#include "decode/sstv_sync_comb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decode/front_end.h"
#include "platform/dsp/float_select.h"

namespace morvik::decode {
namespace {

constexpr std::int64_t kRingSteps = std::int64_t{1} << 15;  // 32.8 s of steps
constexpr std::int64_t kRingMask = kRingSteps - 1;
constexpr int kPieceSteps = 5;             // 5 ms coherent pieces: a 200 Hz wide look at the tone
constexpr int kLines = 10;                 // over this many of the mode's last lines
constexpr int kHitsNeeded = 8;             // of which this many hold a sync
constexpr float kHitShare = 0.3f;          // a sync: this share of its window's power near the tone
constexpr std::int64_t kFloorStride = 12;   // the floor: the median of every 12th step's share
constexpr std::int64_t kLeastSpanMs = 600;   // the shortest envelope the floor is taken over
constexpr double kOverFloor = 2.5;         // the lines' mean share over the span's median share
constexpr double kClockRange = 0.001;      // periods tried: this far either side of the mode's,
constexpr double kDriftSteps = 3.0;        // a step apart where the comb's far end moves this far
constexpr double kNearlyAsWell = 0.8;      // modes matched this well as the best are weighed

int PiecesOf(const modes::SstvMode& m) {
  const double q = m.sync_ms / kPieceSteps;
  return q < 1.5 ? 1 : q < 3 ? 2 : 4;
}
int ClassOf(int pieces) { return pieces == 1 ? 0 : pieces == 2 ? 1 : 2; }

// std::llround inline (the library's is a call): the nearest whole number, halves away from zero.
// Exact for |x| < 2^52: x less its truncation is exact.
std::int64_t RoundHalfAway(double x) {
  const auto whole = static_cast<std::int64_t>(x);
  const double fraction = x - static_cast<double>(whole);
  return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

}  // namespace

SyncComb::SyncComb(std::vector<const modes::SstvMode*> modes)
    : near_(kRingSteps), power_(kRingSteps), piece_(kRingSteps), power1_(kRingSteps), power2_(kRingSteps) {
  for (const modes::SstvMode* m : modes)
    if (m->sync_ms > 0) modes_.push_back({m, m->line_ms, PiecesOf(*m)});
  for (auto& s : share_) s.assign(kRingSteps, 0.0f);
}

void SyncComb::StartAt(std::int64_t samples) {
  step_ = samples / kStepSamples;
  next_sample_ = step_ * kStepSamples;
}

void SyncComb::AddState(StateHash& h) const {
  // A clearing longer ago than the ring is read as no clearing; the phasor is made afresh each step.
  h.Add(offset_hz_, next_sample_, step_, std::max(cleared_at_, step_ - kRingSteps), evaluated_at_, rot_hz_);
  h.Bytes(near_.data(), near_.size() * sizeof(near_[0]));
  h.Add(power_);
  for (const auto& s : share_) h.Add(s);  // (hits_ and scratch_ are made afresh at each evaluation)
  h.Bytes(piece_.data(), piece_.size() * sizeof(piece_[0]));
  h.Add(power1_);
  h.Add(power2_);
}

float SyncComb::ShareAt(int pieces, std::int64_t step) const { return share_[ClassOf(pieces)][step & kRingMask]; }

std::optional<CombMatch> SyncComb::Take(const SampleStore& store, bool evaluate) {
  if (rot_hz_ != modes::kSyncHz + offset_hz_) rot_hz_ = modes::kSyncHz + offset_hz_;
  const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * rot_hz_ / kWorkingRateHz);
  const double cycles_per_sample = rot_hz_ / kWorkingRateHz;
  while (next_sample_ + kStepSamples <= store.End()) {
    // The phasor at the step's first sample from its position alone (its whole cycles left out),
    // so it does not carry the rounding of all the stream before: only coherence within a piece
    // matters, and a stream read from partway holds the same phasor.
    const double cycles = cycles_per_sample * static_cast<double>(next_sample_);
    rot_ = std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
    std::complex<double> sum{};
    double power = 0;
    for (std::int64_t k = next_sample_; k < next_sample_ + kStepSamples; ++k) {
      sum += std::complex<double>(store.Band(k)) * rot_;
      power += store.Power(k);
      rot_ *= turn;
    }
    next_sample_ += kStepSamples;
    const std::int64_t s = step_++;
    near_[s & kRingMask] = std::complex<float>(sum);
    power_[s & kRingMask] = static_cast<float>(power);
    // The windows that end with this step: of 1, 2 and 4 pieces. Each piece's coherent sum is the
    // same whichever window it is in, so it is taken once, when its last step comes; a window's
    // power is summed step by step from its first, so the sums of its first one and two pieces
    // (kept from when those windows ended) are carried on: the same sums in the same order.
    for (const int pieces : {1, 2, 4}) {
      const std::int64_t first = s - pieces * kPieceSteps + 1;
      if (first < 0) continue;
      const std::size_t at = static_cast<std::size_t>(first & kRingMask);
      double near = 0, all = pieces == 1 ? 0.0 : pieces == 2 ? power1_[at] : power2_[at];
      for (std::int64_t t = first + (pieces == 1 ? 0 : pieces * kPieceSteps / 2); t <= s; ++t) all += power_[t & kRingMask];
      if (pieces == 1) {
        std::complex<double> piece{};
        for (std::int64_t t = first; t <= s; ++t) piece += std::complex<double>(near_[t & kRingMask]);
        piece_[at] = piece;
        power1_[at] = all;
      } else if (pieces == 2) {
        power2_[at] = all;
      }
      for (int i = 0; i < pieces; ++i)
        near += std::norm(piece_[static_cast<std::size_t>((first + i * kPieceSteps) & kRingMask)]) / (kPieceSteps * kStepSamples);
      share_[ClassOf(pieces)][at] = all > 0 ? static_cast<float>(near / all) : 0.0f;
    }
  }
  if (!evaluate || step_ - evaluated_at_ < kEvaluateSteps) return std::nullopt;
  evaluated_at_ = step_;
  return Evaluate(store);
}

std::optional<CombMatch> SyncComb::Evaluate(const SampleStore& store) {
  // Shares are complete up to the window that starts 20 ms before the last step.
  const std::int64_t end = step_ - 4 * kPieceSteps;
  struct Found {
    const Mode* mode;
    double mean;
    int hits;
    std::int64_t last;
    double period;
  };
  std::vector<Found> found;
  std::int64_t span = 0, newest = 0;
  for (const Mode& m : modes_) {
    span = std::max(span, static_cast<std::int64_t>(std::ceil(m.period_steps * kLines * (1 + kClockRange))) + 2);
    newest = std::max(newest, static_cast<std::int64_t>(std::ceil(m.period_steps * (1 + kClockRange))) + 2);
  }
  // Each mode once its lines are in since the last clearing; the floor over what there is.
  span = std::min(span, end - cleared_at_);
  if (span < kLeastSpanMs) return std::nullopt;
  const auto best3 = [&](const std::vector<float>& share, std::int64_t t) {
    return std::max({share[(t - 1) & kRingMask], share[t & kRingMask], share[(t + 1) & kRingMask]});
  };
  float floor[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    scratch_.clear();
    for (std::int64_t t = end - span; t < end; t += kFloorStride) scratch_.push_back(share_[c][t & kRingMask]);
    floor[c] = KthSmallest(scratch_, scratch_.size() / 2);
    // Where the newest line's sync may lie: the steps that hold one.
    hits_[c].clear();
    for (std::int64_t t = end - newest; t < end - 1; ++t)
      if (best3(share_[c], t) >= kHitShare) hits_[c].push_back(t);
  }
  for (const Mode& m : modes_) {
    const int c = ClassOf(m.pieces);
    const std::vector<float>& share = share_[c];
    // Periods about the mode's, a step apart where the comb's far end moves by kDriftSteps.
    if (static_cast<double>(end - cleared_at_) < m.period_steps * kLines * (1 + kClockRange) + 2) continue;
    const double step = kDriftSteps / (kLines * m.period_steps);
    const int scales = static_cast<int>(std::ceil(kClockRange / step));
    Found best{&m, 0, 0, 0, 0};
    for (int i = -scales; i <= scales; ++i) {
      const double period = m.period_steps * (1 + i * step);
      for (const std::int64_t last : hits_[c]) {
        if (static_cast<double>(last) < static_cast<double>(end) - period - 1) continue;
        double sum = best3(share, last);
        int misses = 0;
        // The line before it must hold one too (most of band noise's candidates end there).
        for (int k = 1; k < kLines && misses <= kLines - kHitsNeeded && (k > 1 || misses == 0); ++k) {
          const float v = best3(share, RoundHalfAway(static_cast<double>(last) - k * period));
          sum += v, misses += v < kHitShare;
        }
        if (misses > 0 && best3(share, RoundHalfAway(static_cast<double>(last) - period)) < kHitShare) continue;
        if (misses > kLines - kHitsNeeded || sum / kLines < kOverFloor * floor[c]) continue;
        const int hits = kLines - misses;
        if (hits > best.hits || (hits == best.hits && sum / kLines > best.mean))
          best.hits = hits, best.mean = sum / kLines, best.last = last, best.period = period;
      }
    }
    if (best.hits > 0) found.push_back(best);
  }
  if (found.empty()) return std::nullopt;
  // Among the modes matched nearly as well, the shortest period (a period's multiples match too);
  // between modes of one period, the longest sync window (a shorter one inside a long sync holds
  // as much; a longer one over a short sync, much less).
  const Found* top = &*std::max_element(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.mean < b.mean; });
  const Found* pick = nullptr;
  for (const Found& f : found) {
    if (f.mean < kNearlyAsWell * top->mean) continue;
    const bool same_period = pick && std::abs(f.mode->period_steps - pick->mode->period_steps) <= pick->mode->period_steps * 0.03;
    if (!pick || (!same_period && f.mode->period_steps < pick->mode->period_steps) ||
        (same_period && (f.mode->pieces > pick->mode->pieces || (f.mode->pieces == pick->mode->pieces && f.mean > pick->mean))))
      pick = &f;
  }
  CombMatch out{.mode = pick->mode->mode, .starts = {}, .lines = {}};
  const std::vector<float>& share = share_[ClassOf(pick->mode->pieces)];
  for (int k = 0; k < kLines; ++k) {
    const std::int64_t t = std::llround(static_cast<double>(pick->last) - (kLines - 1 - k) * pick->period);
    std::int64_t at = t;
    for (const std::int64_t u : {t - 1, t + 1})
      if (share[u & kRingMask] > share[at & kRingMask]) at = u;
    if (share[at & kRingMask] < kHitShare) continue;
    const double start = static_cast<double>(at * kStepSamples);
    if (!store.Holds(start, start + 1)) continue;
    out.starts.push_back(start);
    out.lines.push_back(k);
  }
  if (out.starts.size() < static_cast<std::size_t>(kHitsNeeded)) return std::nullopt;
  return out;
}

}  // namespace morvik::decode
