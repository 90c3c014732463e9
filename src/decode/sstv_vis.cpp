#include "decode/sstv_vis.h"

#include <cmath>

#include "decode/front_end.h"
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
constexpr double kLeadersMs = 2 * modes::kVisLeaderMs + modes::kVisBreakMs;

constexpr double SamplesOfMs(double ms) { return ms * kWorkingRateHz / 1000.0; }

}  // namespace

VisDetector::VisDetector(int smoothing_samples) : delay_(smoothing_samples / 2.0) {}

void VisDetector::Step(std::int64_t n, float hz) {
  if (std::abs(hz - kLeaderHz) < kLeaderToleranceHz) {
    if (run_start_ < 0) run_start_ = n;
    return;
  }
  if (run_start_ >= 0 && hz < kLeaderHz && static_cast<double>(n - run_start_) >= SamplesOfMs(kShortestLeaderMs))
    candidates_.push_back(static_cast<double>(n) - delay_);
  run_start_ = -1;
}

std::optional<VisHeader> VisDetector::Poll(const SampleStore& store) {
  while (!candidates_.empty()) {
    const double fall = candidates_.front();
    if (fall + SamplesOfMs(kBitsMs + 10) > static_cast<double>(store.End())) return std::nullopt;
    candidates_.erase(candidates_.begin());
    const double lead_a = fall - SamplesOfMs(kShortestLeaderMs), lead_b = fall - SamplesOfMs(15);
    if (!store.Holds(lead_a, fall + SamplesOfMs(kBitsMs))) continue;
    const double offset = store.HzOver(lead_a, lead_b) - kLeaderHz;
    // The start bit's edge: where the frequency passes half-way from leader to start bit.
    const double mid = (kLeaderHz + kSyncHz) / 2 + offset;
    double edge = fall;
    for (double x = fall - SamplesOfMs(12); x < fall + SamplesOfMs(8); x += 0.25) {
      if (store.HzOver(x - 1.5, x + 1.5) < mid) {
        edge = x;
        break;
      }
    }
    const auto bit_hz = [&](int i) {  // i = 0: start bit, 1..8: data and parity, 9: stop bit
      const double a = edge + SamplesOfMs(i * kVisBitMs + 5), b = edge + SamplesOfMs((i + 1) * kVisBitMs - 5);
      return store.HzOver(a, b) - offset;
    };
    if (std::abs(bit_hz(0) - kSyncHz) > kBitToleranceHz || std::abs(bit_hz(9) - kSyncHz) > kBitToleranceHz) continue;
    VisHeader h{.byte = 0, .start = edge - SamplesOfMs(kLeadersMs), .end = edge + SamplesOfMs(kBitsMs),
                .offset_hz = offset, .doubtful_bits = 0};
    for (int i = 0; i < 8; ++i) {
      const double f = bit_hz(i + 1);
      if (f < kSyncHz) h.byte |= 1 << i;
      if (std::min(std::abs(f - modes::kVisOneHz), std::abs(f - modes::kVisZeroHz)) > kDoubtfulHz) ++h.doubtful_bits;
    }
    // Later falls inside this header's bits are its own bits, not other headers.
    while (!candidates_.empty() && candidates_.front() < h.end) candidates_.erase(candidates_.begin());
    return h;
  }
  return std::nullopt;
}

}  // namespace morvik::decode
