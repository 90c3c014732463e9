#include "decode/fax_video_search.h"

#include <algorithm>
#include <cmath>

namespace morvik::decode {
namespace {

constexpr double kSmoothSeconds = 0.001;       // the video smoothed for edges and runs
constexpr double kNoisySmoothSeconds = 0.003;  // ... for phasing pulses in heavy noise

int BoxOf(double working_rate, double seconds) {
  return std::max(1, static_cast<int>(std::lround(working_rate * seconds)));
}

}  // namespace

FaxVideoSearch::FaxVideoSearch(double working_rate)
    : smooth_len_(BoxOf(working_rate, kSmoothSeconds)),
      smooth_(static_cast<std::size_t>(smooth_len_), 0.0f),
      smooth_scale_(1.0 / smooth_len_),
      noisy_len_(BoxOf(working_rate, kNoisySmoothSeconds)),
      noisy_smooth_(static_cast<std::size_t>(noisy_len_), 0.0f),
      noisy_scale_(1.0 / noisy_len_),
      pulses_(NewPulseFinder()),
      syncs_(false, -0.25f, -0.12f) {}

void FaxVideoSearch::Replay(const FaxBand& band, std::int64_t from, std::int64_t to, bool state_only, bool noisy,
                            ReplayListener& listener) {
  std::fill(smooth_.begin(), smooth_.end(), 0.0f);
  pulses_ = NewPulseFinder();
  last_video_ = 0.0f;
  const std::size_t saved_at = smooth_at_;
  smooth_at_ = 0;
  // The steps' angles a chunk at a time (FastArgs: the same values as FastArg one by one).
  constexpr std::int64_t kChunk = 256;
  double re[kChunk], im[kChunk], args[kChunk];
  std::int64_t j = from;
  while (j < to && (state_only || listener.Idle())) {
    const std::int64_t begin = j, end = std::min(to, j + kChunk);
    for (std::int64_t k = begin; k < end; ++k) {
      const std::complex<float> step = band.Step(k);
      re[k - begin] = step.real(), im[k - begin] = step.imag();
    }
    FastArgs(im, re, static_cast<std::size_t>(end - begin), args);
    for (; j < end && (state_only || listener.Idle()); ++j) {
      const std::uint8_t f = band.Flags(j);
      const std::complex<float> kept = band.Step(j);
      const std::size_t slot = NextSlot();
      // A crashed step is searched as limited to nothing: its video holds (a zero step reads as itself).
      const bool as_is = !(f & FaxBand::kCrashFlag) || kept == std::complex<float>(0.0f, 0.0f);
      const float v = !(f & FaxBand::kToneFlag) ? 0.0f : as_is ? FaxVideoOfArg(args[j - begin]) : last_video_;
      if (SearchVideo(j, v, true, false, slot, noisy, state_only).pulse) listener.OnPulse(Pulse());
    }
  }
  // The live box goes on where the replay left it, in the live slot order.
  const std::size_t len = smooth_.size(), live_slot = (saved_at + len - 1) % len;  // the live step's
  std::vector<float> box(len);
  for (std::size_t k = 0; k < len; ++k) box[(live_slot + k) % len] = smooth_[(smooth_at_ + k) % len];
  smooth_ = box;
  smooth_at_ = saved_at;
}

}  // namespace morvik::decode
