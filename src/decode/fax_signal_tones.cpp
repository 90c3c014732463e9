#include "decode/fax_signal_tones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A steady tone: at least this share of the stretch's varying power at its rate (noise 10 dB
// below the tone leaves 0.9).
constexpr double kSteadyShare = 0.6;
constexpr double kSteadyRateHz = 6000.0;   // the audio summed down to 6..12 kHz
constexpr int kSteadyRingBits = 16;        // 5..10 s of it
constexpr double kSteadyMinPower = 1e-8;   // below this (about -80 dBFS) nothing is judged

}  // namespace

namespace {
constexpr FaxTone kSteadyTones[3] = {FaxTone::kStart576, FaxTone::kStart288, FaxTone::kStop};
double SteadyRateHz(int i) {
  return i == 0 ? modes::kRadiofaxIocs[0].start_hz : i == 1 ? modes::kRadiofaxIocs[1].start_hz : modes::kRadiofax.stop_hz;
}
}  // namespace

FaxSteadyTones::FaxSteadyTones(double input_rate, double delay_seconds)
    : delay_(delay_seconds),
      run_(std::max(1, static_cast<int>(input_rate / kSteadyRateHz))),
      scale_(1.0f / static_cast<float>(run_)),
      rate_(input_rate / run_),
      ring_(std::size_t{1} << kSteadyRingBits, 0.0f),
      mask_(ring_.size() - 1),
      longest_(static_cast<std::size_t>(std::ceil(rate_ * FaxToneWindows::kWindowSeconds)) + 2) {
  phasors_.resize(8 * longest_);
  for (std::size_t k = 0; k < longest_; ++k) {
    phasors_[8 * k] = 1.0f;  // the sample itself (the next lane is the sample too: Judge sets it)
    for (int i = 0; i < 3; ++i) {
      const double phase = 2.0 * M_PI * SteadyRateHz(i) / rate_ * static_cast<double>(k);
      phasors_[8 * k + 2 * i + 2] = static_cast<float>(std::cos(phase));
      phasors_[8 * k + 2 * i + 3] = static_cast<float>(std::sin(phase));
    }
  }
}

void FaxSteadyTones::Take(const float* x, std::size_t n) {
  std::size_t i = 0;
  const auto one = [&](float v) {
    sum_ += v;
    if (++summed_ < run_) return;
    Push(sum_);
    sum_ = 0;
    summed_ = 0;
  };
  while (summed_ > 0 && i < n) one(x[i++]);  // a run begun in the last block
  const std::size_t run = static_cast<std::size_t>(run_);
  if (run % 4 == 0) {
    // Whole runs four samples at a time (48 and 96 kHz: 8 and 16 a run).
    using Lanes = float __attribute__((vector_size(16)));
    for (; i + run <= n; i += run) {
      Lanes acc = {0, 0, 0, 0};
      for (std::size_t k = 0; k < run; k += 4) {
        Lanes v;
        std::memcpy(&v, x + i + k, sizeof v);
        acc += v;
      }
      Push((acc[0] + acc[1]) + (acc[2] + acc[3]));
    }
  }
  while (i < n) one(x[i++]);
}

FaxSteadyTones::Judgement FaxSteadyTones::Judge(double begin_seconds, double end_seconds) const {
  // Sum j holds audio samples [j run, (j + 1) run), about the instant (j + 1/2) run / input rate;
  // the stretch takes the sums whose instants lie in it.
  const auto index = [&](double seconds) {
    return static_cast<std::int64_t>(std::ceil((seconds - delay_) * rate_ - 0.5));
  };
  const std::int64_t first =
      std::max({index(begin_seconds), count_ - static_cast<std::int64_t>(ring_.size()), std::int64_t{0}});
  const std::int64_t last = std::min({index(end_seconds), count_, first + static_cast<std::int64_t>(longest_)});
  const std::int64_t n = last - first;
  if (n < 16) return {};
  // Each rate's part by its phasors (independent sums, unlike a Goertzel filter's chain). The
  // eight sums side by side in two 4-lane registers: {sum, squares, re 0, im 0} and {re 1, im 1,
  // re 2, im 2}, each lane added in the same order as one at a time (v * 1 is v).
  using Lanes = float __attribute__((vector_size(16)));
  Lanes front{}, back{};
  const float* ph = phasors_.data();
  for (std::int64_t j = first; j < last; ++j, ph += 8) {
    const float v = ring_[static_cast<std::size_t>(j) & mask_];
    Lanes a, b;
    std::memcpy(&a, ph, sizeof a);
    std::memcpy(&b, ph + 4, sizeof b);
    a[1] = v;
    front += v * a;
    back += v * b;
  }
  const float sum = front[0], squares = front[1], re[3] = {front[2], back[0], back[2]}, im[3] = {front[3], back[1], back[3]};
  const double count = static_cast<double>(n);
  const double varying = squares - static_cast<double>(sum) * sum / count;
  Judgement judgement;
  if (!(varying > kSteadyMinPower * count)) return judgement;
  double best = kSteadyShare;
  for (int b = 0; b < 3; ++b) {
    // |X|^2 = (A n / 2)^2 for a tone of amplitude A, whose power A^2 / 2 is then all the varying.
    const double power = static_cast<double>(re[b]) * re[b] + static_cast<double>(im[b]) * im[b];
    const double share = 2.0 * power / (count * varying);
    if (share > best) {
      best = share;
      judgement.tone = kSteadyTones[b];
    }
  }
  if (judgement.tone != FaxTone::kNone) judgement.power = best * varying / count;
  return judgement;
}

FaxToneWindows::FaxToneWindows(double working_rate)
    : window_(static_cast<int>(std::lround(working_rate * kWindowSeconds))) {
  const double rates[4] = {modes::kMorvikFax.StartRateHz(), modes::kRadiofaxIocs[0].start_hz,
                           modes::kRadiofaxIocs[1].start_hz, modes::kRadiofax.stop_hz};
  const FaxTone tones[4] = {FaxTone::kMorvikStart, FaxTone::kStart576, FaxTone::kStart288, FaxTone::kStop};
  for (int i = 0; i < 4; ++i) {
    tones_[i] = tones[i];
    coefficients_[i] = 2.0 * std::cos(2.0 * M_PI * rates[i] / working_rate);
  }
  for (int k = 0; k < 2; ++k) coefficient_[k] = Pair{coefficients_[2 * k], coefficients_[2 * k + 1]};
}

bool FaxToneWindows::Take(float video) {
  const double v = video;
  sum_ += v;
  sum_squares_ += v * v;
  for (int k = 0; k < 2; ++k) {
    const Pair s = v + coefficient_[k] * s1_[k] - s2_[k];
    s2_[k] = s1_[k];
    s1_[k] = s;
  }
  if (++taken_ < window_) return false;
  const double n = taken_;
  const double varying = sum_squares_ - sum_ * sum_ / n;  // sum of squared deviations
  last_ = FaxTone::kNone;
  if (varying > kMinPower * n) {
    double best = 0;
    for (int i = 0; i < 4; ++i) {
      const double s1 = s1_[i / 2][i % 2], s2 = s2_[i / 2][i % 2];
      // |X|^2 at the bin; the mean's leakage into it is small at these rates over 1/8 s.
      const double power = s1 * s1 + s2 * s2 - coefficients_[i] * s1 * s2;
      const double share = 2.0 * power / (n * varying);
      // The amplitude is 2 |X| / n.
      const bool strong = 4.0 * power >= kMinAmplitude * kMinAmplitude * n * n;
      if (strong && share > kToneShare && share > best) {
        best = share;
        last_ = tones_[i];
      }
    }
  }
  for (int k = 0; k < 2; ++k) s1_[k] = s2_[k] = Pair{};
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
