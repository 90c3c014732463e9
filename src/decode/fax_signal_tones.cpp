#include "decode/fax_signal_tones.h"

#include <cmath>

#include "modes/fax_modes.h"

namespace morvik::decode {
namespace {

// Share of a window's varying power at a rate above which the window holds that signal; a
// square wave gives 0.81, noise at 10 dB SNR about half of that.
constexpr double kToneShare = 0.35;
// Least varying power (video units squared): a 0..1 square wave has 0.25.
constexpr double kMinPower = 0.03;
// Least amplitude of the alternation itself (video units): a black/white square wave has 0.64
// (0.45 at 675 a second, through the band); picture detail that happens to repeat at a signal's
// rate swings between greys or in short pulses (a one-pixel line every 8 pixels of MORVIK fax
// gives 0.15), and is no signal.
constexpr double kMinAmplitude = 0.25;

}  // namespace

FaxToneWindows::FaxToneWindows(double working_rate)
    : window_(static_cast<int>(std::lround(working_rate * kWindowSeconds))) {
  const double rates[4] = {modes::kMorvikFax.StartRateHz(), modes::kRadiofaxIocs[0].start_hz,
                           modes::kRadiofaxIocs[1].start_hz, modes::kRadiofax.stop_hz};
  const FaxTone tones[4] = {FaxTone::kMorvikStart, FaxTone::kStart576, FaxTone::kStart288, FaxTone::kStop};
  for (int i = 0; i < 4; ++i) bins_[i] = {tones[i], 2.0 * std::cos(2.0 * M_PI * rates[i] / working_rate)};
}

bool FaxToneWindows::Take(float video) {
  const double v = video;
  sum_ += v;
  sum_squares_ += v * v;
  for (Bin& b : bins_) {
    const double s = v + b.coefficient * b.s1 - b.s2;
    b.s2 = b.s1;
    b.s1 = s;
  }
  if (++taken_ < window_) return false;
  const double n = taken_;
  const double varying = sum_squares_ - sum_ * sum_ / n;  // sum of squared deviations
  last_ = FaxTone::kNone;
  if (varying > kMinPower * n) {
    double best = 0;
    for (const Bin& b : bins_) {
      // |X|^2 at the bin; the mean's leakage into it is small at these rates over 1/8 s.
      const double power = b.s1 * b.s1 + b.s2 * b.s2 - b.coefficient * b.s1 * b.s2;
      const double share = 2.0 * power / (n * varying);
      // The amplitude is 2 |X| / n.
      const bool strong = 4.0 * power >= kMinAmplitude * kMinAmplitude * n * n;
      if (strong && share > kToneShare && share > best) {
        best = share;
        last_ = b.tone;
      }
    }
  }
  for (Bin& b : bins_) b.s1 = b.s2 = 0;
  taken_ = 0;
  sum_ = sum_squares_ = 0;
  return true;
}

bool FaxToneRun::Take(bool present, std::int64_t index) {
  ended_ = false;
  if (present) {
    if (run_ == 0) first_ = index;
    ++run_;
    missing_ = 0;
    last_ = index;
    if (!confirmed_ && run_ >= confirm_) {
      confirmed_ = true;
      return true;
    }
    return false;
  }
  if (run_ > 0 && ++missing_ >= lapse_) {
    if (confirmed_) ended_ = true;
    confirmed_ = false;
    run_ = 0;
    missing_ = 0;
  }
  return false;
}

}  // namespace morvik::decode
