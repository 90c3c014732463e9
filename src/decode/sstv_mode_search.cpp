#include "decode/sstv_mode_search.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"
#include "decode/sstv_line_fit.h"
#include "decode/sstv_units.h"

namespace morvik::decode {
namespace {

constexpr std::size_t kHeldPulses = 256;
constexpr int kSlots = 8;                  // line slots looked back over
constexpr int kSlotsNeeded = 6;            // of which this many must hold a sync
constexpr int kSlotsForShorter = 5;        // a shorter period this well matched is taken instead
constexpr double kSlotToleranceMs = 1.5;   // plus the clock error over the slots
constexpr double kFitRmsMs = 0.8;          // the matched syncs lie this close to one line

}  // namespace

bool SyncLengthFits(const SyncPulse& p, const modes::SstvMode& m) {
  return std::abs(p.LengthMs() - m.sync_ms) <= std::max(1.2, 0.3 * m.sync_ms);
}

ModeSearch::ModeSearch(std::vector<const modes::SstvMode*> modes) : modes_(std::move(modes)) {
  if (modes_.size() > 64) modes_.resize(64);  // one bit a mode in fits_ (the wide modes with syncs and their variants: 39)
  for (const modes::SstvMode* m : modes_)
    reach_ = std::max(reach_, (kSlots + 1) * SamplesOfMs(m->line_ms) * (1 + kClockSearchRange) + SamplesOfMs(kSlotToleranceMs));
}

void ModeSearch::AddState(StateHash& h, double store_begin, double now) const {
  // A pulse comes out a little after its end: the newest one yet to come lies no more than a
  // second before now.
  const double oldest = std::min(store_begin - 1, now - reach_ - SamplesOfMs(1000));
  const std::span<const SyncPulse> held = Held();
  std::size_t i = 0;
  while (i < held.size() && held[i].start < oldest) ++i;
  h.Add(held.size() - i);
  for (; i < held.size(); ++i) h.Add(held[i].start, held[i].end, held[i].hz, fits_[first_ + i]);
}

void ModeSearch::Add(const SyncPulse& p) {
  std::uint64_t fits = 0;
  for (std::size_t j = 0; j < modes_.size(); ++j)
    if (SyncLengthFits(p, *modes_[j])) fits |= std::uint64_t{1} << j;
  pulses_.push_back(p);
  fits_.push_back(fits);
  if (pulses_.size() - first_ > kHeldPulses) ++first_;
  if (first_ >= kHeldPulses) {
    pulses_.erase(pulses_.begin(), pulses_.begin() + static_cast<std::ptrdiff_t>(first_));
    fits_.erase(fits_.begin(), fits_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
}

std::vector<SyncPulse> ModeSearch::Since(double position) const {
  std::vector<SyncPulse> out;
  for (const auto& p : Held())
    if (p.start >= position) out.push_back(p);
  return out;
}

std::optional<ModeMatch> ModeSearch::Match() const {
  const std::span<const SyncPulse> pulses = Held();
  if (pulses.empty()) return std::nullopt;
  const SyncPulse& last = pulses.back();
  struct Score {
    const modes::SstvMode* mode;
    int slots;
    double length_error_ms;
    ModeMatch match;
  };
  std::vector<Score> scores;
  const std::uint64_t* fits = fits_.data() + first_;  // beside pulses[i]
  for (std::size_t j = 0; j < modes_.size(); ++j) {
    const modes::SstvMode* m = modes_[j];
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (!(fits[pulses.size() - 1] & bit)) continue;
    const double period = SamplesOfMs(m->line_ms);
    const SyncPulse* found[kSlots + 1] = {};
    double length_error = std::abs(last.LengthMs() - m->sync_ms);
    int slots = 0;
    for (int k = 1; k <= kSlots && slots + (kSlots - k + 1) >= kSlotsForShorter; ++k) {
      const double want = last.Centre() - k * period;
      const double tol = kClockSearchRange * k * period + SamplesOfMs(kSlotToleranceMs);
      const SyncPulse* best = nullptr;
      // The pulses are in time order: straight to the slot's window.
      auto it = std::lower_bound(pulses.begin(), pulses.end(), want - tol,
                                 [](const SyncPulse& p, double t) { return p.Centre() < t; });
      for (; it != pulses.end() && it->Centre() <= want + tol; ++it)
        if ((fits[it - pulses.begin()] & bit) && (!best || std::abs(it->Centre() - want) < std::abs(best->Centre() - want)))
          best = &*it;
      if (!best) continue;
      ++slots;
      length_error += std::abs(best->LengthMs() - m->sync_ms);
      found[k] = best;
    }
    if (slots < kSlotsForShorter) continue;
    ModeMatch match{.mode = m, .syncs = {}, .lines = {}};
    for (int k = kSlots; k >= 1; --k)
      if (found[k]) match.syncs.push_back(*found[k]), match.lines.push_back(-k);
    match.syncs.push_back(last), match.lines.push_back(0);
    // The matched syncs must lie on one line.
    LineFit fit(period, kClockSearchRange);
    double centres[kSlots + 1];
    for (std::size_t i = 0; i < match.syncs.size(); ++i) centres[i] = match.syncs[i].Centre();
    fit.AddNew(match.lines, std::span<const double>(centres, match.syncs.size()));
    if (fit.Inliers() < kSlotsForShorter + 1 || fit.RmsResidual() > SamplesOfMs(kFitRmsMs)) continue;
    const int first = match.lines.front();
    for (int& l : match.lines) l -= first;
    scores.push_back({m, slots, length_error / (slots + 1), std::move(match)});
  }
  const auto best = std::max_element(scores.begin(), scores.end(),
                                     [](const Score& a, const Score& b) { return a.slots < b.slots; });
  if (best == scores.end() || best->slots < kSlotsNeeded) return std::nullopt;
  // Among the modes matched nearly as well, the shortest period (a period's multiples match too);
  // between modes of one period, the sync length closest (a slot more or less is chance).
  const Score* pick = nullptr;
  for (const Score& s : scores) {
    if (s.slots < kSlotsForShorter) continue;
    if (!pick || s.mode->line_ms < pick->mode->line_ms * 0.97 ||
        (std::abs(s.mode->line_ms - pick->mode->line_ms) <= pick->mode->line_ms * 0.03 &&
         s.length_error_ms < pick->length_error_ms))
      pick = &s;
  }
  return pick->match;
}

}  // namespace morvik::decode
