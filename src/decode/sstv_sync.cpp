#include "decode/sstv_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "decode/front_end.h"
#include "decode/sstv_units.h"
#include "platform/dsp/fast_arg.h"

namespace morvik::decode {
namespace {

constexpr double kMergeGapMs = 1.0;    // a pulse survives a noise click this long
constexpr double kShortestMs = 3.5;    // shorter dips are noise (the shortest sync: Martin 4.9 ms)
constexpr double kLongestMs = 30.0;    // longer ones are no line sync (the longest: PD 20 ms)
constexpr double kEdgeBoxMs = 1.0;     // the mean frequency an edge is placed on
constexpr double kAfterEdgeMs = 3.5;   // what that needs after the pulse's end
constexpr double kSilenceShare = 0.01;  // power under this share of the pulse's before it: silence

}  // namespace

// Moves each edge to where the frequency passes half-way between the sync and the tone beside it:
// a symmetric smoothing keeps that instant, whatever tone the picture had there (a fixed threshold
// would put the edge earlier beside dark pixels than beside bright ones).
void SyncDetector::Refine(SyncPulse& p, const SampleStore& store) const {
  const double ms = SamplesOfMs(1.0), box = SamplesOfMs(kEdgeBoxMs) / 2;
  if (!store.Holds(p.start - 3 * ms, p.end + 3 * ms)) return;
  const auto edge = [&](double at, double outside_a, double outside_b, bool falling) {
    const double mid = (store.HzOver(outside_a, outside_b) + p.hz) / 2;
    const double step = 0.25;
    // Walk from inside the sync outwards to the first point above half-way, the points' mean
    // frequencies (HzOver) worked out kBatch at a time, their angles at once.
    constexpr int kBatch = 8;
    double xs[kBatch], re[kBatch], im[kBatch], angles[kBatch];
    double x = falling ? at + ms : at - ms;
    for (;;) {
      int count = 0;
      for (; count < kBatch && (falling ? x > at - 1.5 * ms : x < at + 1.5 * ms); ++count, x += falling ? -step : step) {
        const std::complex<double> lag = store.LagFor(x - box, x + box);
        xs[count] = x, re[count] = lag.real(), im[count] = lag.imag();
      }
      FastArgs(im, re, static_cast<std::size_t>(count), angles);
      for (int k = 0; k < count; ++k)
        if (HzOfArg(angles[k]) >= mid) return xs[k] + (falling ? step / 2 : -step / 2);
      if (count < kBatch) return at;
    }
  };
  double start = edge(p.start, p.start - 1.8 * ms, p.start - 0.8 * ms, true);
  // After silence (a recording's start, a gap) the frequency reads the sync's from the tone's
  // first faint samples on: the start is where the band power reaches a quarter of the pulse's
  // (half its amplitude, where the band filter puts the tone's onset).
  const auto power = [&](double a, double b) {
    double sum = 0;
    int n = 0;
    for (auto k = static_cast<std::int64_t>(std::ceil(a)); k <= static_cast<std::int64_t>(b); ++k) sum += store.Power(k), ++n;
    return n ? sum / n : 0.0;
  };
  const double q = (p.end - p.start) / 4, inside = power(p.end - 2 * q, p.end - q / 2);
  if (power(p.start - 3 * ms, p.start - ms) < kSilenceShare * inside)
    for (auto k = static_cast<std::int64_t>(std::ceil(p.start - ms)); k < static_cast<std::int64_t>(p.end - 2 * q); ++k)
      if (const double a = store.Power(k - 1), b = store.Power(k); b >= inside / 4) {
        start = static_cast<double>(k) - (b > a ? (b - inside / 4) / (b - a) : 0.0);
        break;
      }
  const double end = edge(p.end, p.end + 0.8 * ms, p.end + 1.8 * ms, false);
  if (end - start > SamplesOfMs(kShortestMs)) p.start = start, p.end = end;
}

void SyncFrequency::StartAt(std::int64_t samples) {
  const auto span = static_cast<std::int64_t>(ring_.size());
  at_ = static_cast<std::size_t>(samples % span);
  since_resum_ = static_cast<int>(samples % kResumEvery);
  in_piece_ = static_cast<int>(samples % kPiece);
  const std::int64_t pieces = samples / kPiece;
  // The pieces as they would lie, silence each; the median's turn as it would come.
  const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(pieces, kPieces));
  pieces_.assign(kept, 0.0);
  piece_at_ = kept == kPieces ? static_cast<std::size_t>((pieces - kPieces) % kPieces) : 0;
  since_median_ = kept == kPieces ? static_cast<int>((pieces - kPieces + 1) % kMedianEvery) : 0;
}

void SyncFrequency::AddState(StateHash& h) const {
  h.Add(ring_, powers_, at_, since_resum_, sum_, power_sum_, m2_, m4_, noise_, in_piece_, pieces_, piece_at_, since_median_);
}

void SyncDetector::AddState(StateHash& h) const {
  h.Add(threshold_hz_, in_, prev_hz_, waiting_.size());
  if (in_) h.Add(start_, last_below_);
  for (const SyncPulse& p : waiting_) h.Add(p.start, p.end, p.hz);
}

void SyncFrequency::NextPiece() {
  const double m2 = m2_ / kPiece, m4 = m4_ / kPiece;
  const double piece = std::max(0.0, m2 - std::sqrt(std::max(0.0, 2 * m2 * m2 - m4)));
  m2_ = m4_ = 0, in_piece_ = 0;
  if (pieces_.size() < kPieces) {
    pieces_.push_back(piece);
  } else {
    pieces_[piece_at_] = piece;
    piece_at_ = (piece_at_ + 1) % kPieces;
  }
  if (++since_median_ < kMedianEvery && pieces_.size() == kPieces) return;  // it changes slowly
  since_median_ = 0;
  scratch_ = pieces_;
  std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2), scratch_.end());
  noise_ = scratch_[scratch_.size() / 2];
}

double SyncPulse::LengthMs() const { return (end - start) * 1000.0 / kWorkingRateHz; }

SyncDetector::SyncDetector(int smoothing_samples, double threshold_hz)
    : delay_(smoothing_samples / 2.0), base_hz_(threshold_hz), threshold_hz_(threshold_hz) {}

std::optional<SyncPulse> SyncDetector::Edge(std::int64_t n, float hz, const SampleStore& store, bool refine) {
  const double t = threshold_hz_;
  std::optional<SyncPulse> out;
  // A pulse goes out once the store holds what its edges are placed on.
  if (!waiting_.empty() && static_cast<double>(n) > waiting_.front().end + SamplesOfMs(kAfterEdgeMs)) {
    out = waiting_.front();
    waiting_.pop_front();
    if (refine) Refine(*out, store);
  }
  const double pos = static_cast<double>(n) - delay_;
  // The crossing instant between this sample and the one before, linearly interpolated.
  const auto crossing = [&] {
    const double d = static_cast<double>(hz) - prev_hz_;
    const double f = d != 0.0 ? (t - prev_hz_) / d : 0.5;
    return pos - 1.0 + std::clamp(f, 0.0, 1.0);
  };
  if (hz < t) {
    if (!in_) {
      in_ = true;
      start_ = crossing();
    }
    last_below_ = pos;
  } else if (in_) {
    if (prev_hz_ < t) last_below_ = crossing();
    if (pos - last_below_ > SamplesOfMs(kMergeGapMs)) {
      in_ = false;
      SyncPulse p{.start = start_, .end = last_below_, .hz = 0};
      const double len = p.LengthMs();
      if (len >= kShortestMs && len <= kLongestMs) {
        const double q = (p.end - p.start) / 4;
        p.hz = store.Holds(p.start + q, p.end - q) ? store.HzOver(p.start + q, p.end - q) : t - 150;
        waiting_.push_back(p);
      }
    }
  }
  prev_hz_ = hz;
  return out;
}

}  // namespace morvik::decode
