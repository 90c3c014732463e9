#include "decode/sstv_sync_comb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decode/front_end.h"

namespace morvik::decode {
namespace {

constexpr std::int64_t kStepSamples = 6;   // a millisecond at the working rate
constexpr std::int64_t kRingSteps = std::int64_t{1} << 15;  // 32.8 s of steps
constexpr std::int64_t kRingMask = kRingSteps - 1;
constexpr int kPieceSteps = 5;             // 5 ms coherent pieces: a 200 Hz wide look at the tone
constexpr std::int64_t kEvaluateMs = 3000;  // the comb summed this often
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

}  // namespace

SyncComb::SyncComb(std::vector<const modes::SstvMode*> modes)
    : near_(kRingSteps), power_(kRingSteps), piece_near_(kRingSteps), piece_power_(kRingSteps) {
  for (const modes::SstvMode* m : modes)
    if (m->sync_ms > 0) modes_.push_back({m, m->line_ms, PiecesOf(*m)});
  for (auto& s : share_) s.assign(kRingSteps, 0.0f);
  for (auto& b : best_) b.assign(kRingSteps, 0.0f);
}

float SyncComb::ShareAt(int pieces, std::int64_t step) const { return share_[ClassOf(pieces)][step & kRingMask]; }

std::optional<CombMatch> SyncComb::Take(const SampleStore& store, bool evaluate, bool idle) {
  if (rot_hz_ != modes::kSyncHz + offset_hz_) {
    rot_hz_ = modes::kSyncHz + offset_hz_;
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * rot_hz_ / kWorkingRateHz);
    std::complex<double> t{1.0, 0.0};
    for (auto& b : base_) b = t, t *= turn;
    step_turn_ = t;
  }
  while (next_sample_ + kStepSamples <= store.End()) {
    if (idle) {  // a picture runs: the envelope is cleared at its end, so none is kept meanwhile
      next_sample_ += kStepSamples, ++step_;
      cleared_at_ = step_;
      continue;
    }
    // The step's samples turned down by the sync tone (the phasors from the step's own).
    std::complex<float> sum{};
    for (int j = 0; j < kStepSamples; ++j)
      sum += store.Band(next_sample_ + j) * std::complex<float>(rot_ * base_[static_cast<std::size_t>(j)]);
    const auto power = static_cast<float>(store.SpreadOver(static_cast<double>(next_sample_), static_cast<double>(next_sample_ + kStepSamples - 1)).power);
    rot_ *= step_turn_;
    if ((step_ & 255) == 0) rot_ /= std::abs(rot_);
    next_sample_ += kStepSamples;
    const std::int64_t s = step_++;
    near_[s & kRingMask] = sum;
    power_[s & kRingMask] = power;
    if (s < kPieceSteps - 1) continue;
    // The 5 ms piece that ends with this step, then the windows of 1, 2 and 4 pieces that do.
    std::complex<float> piece{};
    float piece_power = 0;
    for (std::int64_t t = s - kPieceSteps + 1; t <= s; ++t) piece += near_[t & kRingMask], piece_power += power_[t & kRingMask];
    const std::int64_t p0 = s - kPieceSteps + 1;
    piece_near_[p0 & kRingMask] = std::norm(piece) / (kPieceSteps * kStepSamples);
    piece_power_[p0 & kRingMask] = piece_power;
    for (const int pieces : {1, 2, 4}) {
      const std::int64_t first = s - pieces * kPieceSteps + 1;
      if (first < 0) continue;
      float near = 0, all = 0;
      for (int i = 0; i < pieces; ++i) {
        near += piece_near_[(first + i * kPieceSteps) & kRingMask];
        all += piece_power_[(first + i * kPieceSteps) & kRingMask];
      }
      std::vector<float>& share = share_[ClassOf(pieces)];
      share[first & kRingMask] = all > 0 ? near / all : 0.0f;
      if (first >= 2)
        best_[ClassOf(pieces)][(first - 1) & kRingMask] =
            std::max({share[(first - 2) & kRingMask], share[(first - 1) & kRingMask], share[first & kRingMask]});
    }
  }
  if (!evaluate || step_ - evaluated_at_ < kEvaluateMs) return std::nullopt;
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

  float floor[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    scratch_.clear();
    for (std::int64_t t = end - span; t < end; t += kFloorStride) scratch_.push_back(share_[c][t & kRingMask]);
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2), scratch_.end());
    floor[c] = scratch_[scratch_.size() / 2];
    // Where the newest line's sync may lie: the steps that hold one.
    hits_[c].clear();
    for (std::int64_t t = end - newest; t < end - 1; ++t)
      if (best_[c][t & kRingMask] >= kHitShare) hits_[c].push_back(t);
  }
  for (const Mode& m : modes_) {
    const int c = ClassOf(m.pieces);
    const float* best3 = best_[c].data();  // the ring, read through kRingMask
    // Periods about the mode's, a step apart where the comb's far end moves by kDriftSteps.
    if (static_cast<double>(end - cleared_at_) < m.period_steps * kLines * (1 + kClockRange) + 2) continue;
    const double step = kDriftSteps / (kLines * m.period_steps);
    const int scales = static_cast<int>(std::ceil(kClockRange / step));
    Found best{&m, 0, 0, 0, 0};
    for (int i = -scales; i <= scales; ++i) {
      const double period = m.period_steps * (1 + i * step);
      for (const std::int64_t last : hits_[c]) {
        if (static_cast<double>(last) < static_cast<double>(end) - period - 1) continue;
        const double from = static_cast<double>(last) + 0.5;
        double sum = best3[last & kRingMask];
        int misses = 0;
        // The line before it must hold one too (most of band noise's candidates end there).
        for (int k = 1; k < kLines && misses <= kLines - kHitsNeeded && (k > 1 || misses == 0); ++k) {
          const float v = best3[static_cast<std::int64_t>(from - k * period) & kRingMask];
          sum += v, misses += v < kHitShare;
        }
        if (misses > 0 && best3[static_cast<std::int64_t>(from - period) & kRingMask] < kHitShare) continue;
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
