#include "decode/sstv_fsk.h"

#include <algorithm>
#include <cmath>

#include "decode/front_end.h"
#include "decode/sstv_units.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {
namespace {

using modes::kFskBitMs;
using modes::kFskOneHz;
using modes::kFskZeroHz;

// Followed in steps like the VIS leader: the mean frequency over 10 ms, every 5 ms.
constexpr std::int64_t kStepSamples = 30;
constexpr std::int64_t kWindowSamples = 60;
constexpr double kStepToleranceHz = 100.0;  // a step near the break tone (and not the 1900 Hz beside it)
constexpr double kShortestBreakMs = 60.0, kLongestBreakMs = 150.0;  // sent: 100 ms
constexpr double kLeadMs = 130.0;            // of the 300 ms lead-in, the part measured
constexpr double kLeadToleranceHz = 100.0;   // the lead-in within this of its tone
constexpr double kToneToleranceHz = 60.0;    // the break and start bit within this of theirs
constexpr double kDoubtfulHz = 80.0;         // a bit further than this from both tones
constexpr double kOneZeroHz = (kFskOneHz + kFskZeroHz) / 2;
constexpr double kLeadInHz = 1500.0, kNarrowLeadInHz = 1900.0;
constexpr double kSentLeadMs = 300.0, kSentBreakMs = 100.0;
// The FSK ID's frame: 0x2A, the call's symbols (a character less 0x20 each), 0x01, their XOR;
// without a lead-in, 0x20 then 0x2A, the call and 0x01 with no XOR.
constexpr int kIdBegin = 0x2A, kIdEnd = 0x01, kBareBegin = 0x20;
constexpr int kLongestCall = 16;
// Where the FSK ID is looked for: its break from this long before the picture's last line (a
// picture cut short takes the ID's steady tones for lines of its own) to this long after it, the
// bare form's first bit this close to it.
constexpr double kBreakFromMs = -3000.0, kBreakWithinMs = 900.0;
constexpr double kBareFromMs = -40.0, kBareToMs = 300.0;

// The tone's power over [a, b] is at least the noise's (a tone, not band noise).
bool Tonal(const SampleStore& store, double a, double b) {
  SnrMeter meter(1.0);
  double power = 0;
  int n = 0;
  for (auto k = static_cast<std::int64_t>(std::ceil(a)); k <= static_cast<std::int64_t>(b); ++k)
    meter.AddPower(store.Power(k)), power += store.Power(k), ++n;
  return n > 0 && power / n - meter.NoisePower() >= meter.NoisePower();
}

// The fall from the break to the start bit: the strongest within `from`..`to`.
double FallBetween(const SampleStore& store, double from, double to) {
  const double half = SamplesOfMs(8);
  double edge = from, best = -1e9;
  for (double x = from; x < to; x += 1) {
    const double step = store.HzOver(x - half, x) - store.HzOver(x, x + half);
    if (step > best) best = step, edge = x;
  }
  return edge;
}

// Checks a break found around [a, b] (its lead-in `lead_hz` before it) and places its data.
std::optional<FskBreak> PlaceBreak(const SampleStore& store, double a, double b, double lead_hz) {
  const double lead_a = a - SamplesOfMs(kLeadMs + 15), lead_b = a - SamplesOfMs(15);
  if (!store.Holds(lead_a, b + SamplesOfMs(kFskBitMs + 20))) return std::nullopt;
  const double lead = store.HzOver(lead_a, lead_b);
  const double offset = lead - lead_hz;
  if (std::abs(offset) > kLeadToleranceHz || !Tonal(store, lead_a, lead_b)) return std::nullopt;
  if (b - a < SamplesOfMs(30) || std::abs(store.HzOver(a + SamplesOfMs(10), b - SamplesOfMs(10)) - offset - kFskZeroHz) > kToneToleranceHz)
    return std::nullopt;
  const double edge = FallBetween(store, b - SamplesOfMs(15), b + SamplesOfMs(15));
  const double start_bit = store.HzOver(edge + SamplesOfMs(4), edge + SamplesOfMs(kFskBitMs - 4)) - offset;
  if (std::abs(start_bit - kFskOneHz) > kToneToleranceHz) return std::nullopt;
  return FskBreak{.lead_hz = lead, .start = edge - SamplesOfMs(kSentLeadMs + kSentBreakMs),
                  .data = edge + SamplesOfMs(kFskBitMs), .offset_hz = offset};
}

// The call after the frame's first symbol(s) at `data`: symbols up to the end mark (and, `checked`,
// the XOR after it).
std::string ReadCall(const SampleStore& store, double data, double offset_hz, bool checked) {
  std::string call;
  int check = 0;
  const double symbol_samples = SamplesOfMs(modes::kFskSymbolBits * kFskBitMs);
  for (int k = 0; k <= kLongestCall; ++k) {
    const auto s = ReadFskSymbols(store, data + k * symbol_samples, 1, offset_hz);
    if (!s) return {};
    if ((*s)[0] == kIdEnd) {
      if (call.empty()) return {};
      if (!checked) return call;
      const auto x = ReadFskSymbols(store, data + (k + 1) * symbol_samples, 1, offset_hz);
      return x && (*x)[0] == check ? call : std::string();
    }
    call += static_cast<char>((*s)[0] + 0x20);
    check ^= (*s)[0];
  }
  return {};
}

}  // namespace

void FskBreakDetector::StartAt(std::int64_t samples) {
  until_step_ = static_cast<int>((kStepSamples - samples % kStepSamples) % kStepSamples + 1);
}

void FskBreakDetector::AddState(StateHash& h) const {
  h.Add(until_step_, run_start_, misses_, ends_);
}

void FskBreakDetector::TakeStep(std::int64_t n, const SampleStore& store) {
  until_step_ = kStepSamples;
  if (n < kWindowSamples + store.Begin()) return;
  const double hz = store.HzOver(static_cast<double>(n - kWindowSamples), static_cast<double>(n));
  if (std::abs(hz - kFskZeroHz) < kStepToleranceHz) {
    if (run_start_ < 0) run_start_ = n - kWindowSamples / 2;
    misses_ = 0;
    return;
  }
  if (run_start_ >= 0 && ++misses_ > 1) {
    const double end = static_cast<double>(n - kWindowSamples / 2 - kStepSamples * misses_);
    const double ms = (end - static_cast<double>(run_start_)) * 1000.0 / kWorkingRateHz;
    if (ms >= kShortestBreakMs && ms <= kLongestBreakMs) ends_.emplace_back(static_cast<double>(run_start_), end);
    run_start_ = -1;
  }
}

std::optional<FskBreak> FskBreakDetector::Poll(const SampleStore& store) {
  while (!ends_.empty()) {
    const auto [a, b] = ends_.front();
    const double symbols_ms = symbols_ * modes::kFskSymbolBits * kFskBitMs;
    if (b + SamplesOfMs(kFskBitMs + 40 + symbols_ms) > static_cast<double>(store.End())) return std::nullopt;
    ends_.erase(ends_.begin());
    if (auto found = PlaceBreak(store, a, b, lead_hz_)) return found;
  }
  return std::nullopt;
}

std::optional<std::vector<int>> ReadFskSymbols(const SampleStore& store, double data, int count, double offset_hz) {
  const int bits = count * modes::kFskSymbolBits;
  if (!store.Holds(data, data + SamplesOfMs(bits * kFskBitMs))) return std::nullopt;
  std::vector<int> out(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < bits; ++i) {
    const double a = data + SamplesOfMs(i * kFskBitMs + 4), b = data + SamplesOfMs((i + 1) * kFskBitMs - 4);
    const double f = store.HzOver(a, b) - offset_hz;
    if (std::min(std::abs(f - kFskOneHz), std::abs(f - kFskZeroHz)) > kDoubtfulHz) return std::nullopt;
    if (f < kOneZeroHz) out[static_cast<std::size_t>(i / modes::kFskSymbolBits)] |= 1 << (i % modes::kFskSymbolBits);
  }
  return out;
}

std::string ReadFskId(const SampleStore& store, double end, double offset_hz) {
  // With a lead-in: a break near 2100 Hz within kBreakWithinMs of the end, after 1500 or 1900 Hz.
  const double step = SamplesOfMs(2);
  const double probe = SamplesOfMs(40);
  for (double x = end + SamplesOfMs(kBreakFromMs); x < end + SamplesOfMs(kBreakWithinMs); x += step) {
    if (!store.Holds(x - SamplesOfMs(kLeadMs + 20), x + probe)) {
      if (x > end) break;
      continue;
    }
    if (std::abs(store.HzOver(x, x + probe) - offset_hz - kFskZeroHz) > kToneToleranceHz) continue;
    // The break's run, then its checks.
    double b = x + probe;
    while (b < x + SamplesOfMs(kLongestBreakMs) && store.Holds(b, b + SamplesOfMs(10)) &&
           std::abs(store.HzOver(b, b + SamplesOfMs(10)) - offset_hz - kFskZeroHz) < kToneToleranceHz)
      b += SamplesOfMs(2);
    for (double lead : {kLeadInHz, kNarrowLeadInHz}) {
      const auto found = PlaceBreak(store, x, b + SamplesOfMs(5), lead);
      if (!found) continue;
      const auto first = ReadFskSymbols(store, found->data, 1, found->offset_hz);
      if (!first || (*first)[0] != kIdBegin) continue;
      const double symbol = SamplesOfMs(modes::kFskSymbolBits * kFskBitMs);
      std::string call = ReadCall(store, found->data + symbol, found->offset_hz, true);
      if (!call.empty()) return call;
    }
    x = b;  // not an FSK ID: on past this run
  }
  // Without a lead-in: 0x20, 0x2A from about the end on; the middle of the offsets that read them.
  double run_from = -1, run_to = -1;
  for (double t = end + SamplesOfMs(kBareFromMs); t < end + SamplesOfMs(kBareToMs); t += SamplesOfMs(0.5)) {
    const auto s = ReadFskSymbols(store, t, 2, offset_hz);
    const bool hit = s && (*s)[0] == kBareBegin && (*s)[1] == kIdBegin;
    if (hit) {
      if (run_from < 0) run_from = t;
      run_to = t;
    } else if (run_from >= 0) {
      break;
    }
  }
  if (run_from < 0) return {};
  const double data = (run_from + run_to) / 2 + SamplesOfMs(2 * modes::kFskSymbolBits * kFskBitMs);
  return ReadCall(store, data, offset_hz, false);
}

}  // namespace morvik::decode
