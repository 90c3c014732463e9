#include "decode/sstv_pixels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "decode/front_end.h"
#include "modes/sstv_modes.h"
#include "platform/dsp/fast_arg.h"

namespace morvik::decode {
namespace {

// The window the noise asks for: 0.9 ms at 20 dB in 3 kHz, 1.6 ms at 10 dB, 2.1 ms at 5 dB.
constexpr double kWindowAt20DbMs = 0.9;
constexpr double kDbPerDecade = 40.0;
constexpr double kLongestWindowMs = 3.0;
constexpr double kColourDifferenceFactor = 1.4;
// A pixel is trusted whole where its window's coherence reaches kTrustShare of the line's, not at
// all below kDoubtShare; a tone more than kOutsideHz beyond black or white loses the trust over the
// next kOutsideRampHz.
constexpr double kTrustShare = 0.7, kDoubtShare = 0.3;
constexpr double kLeastCoherence = 0.05;
constexpr double kOutsideHz = 150.0, kOutsideRampHz = 250.0;
// A window whose band power passes kBurstSome times that of the kAroundSamples either side loses
// trust, all of it at kBurstNone.
constexpr double kBurstSome = 1.5, kBurstNone = 2.5;
constexpr double kAroundSamples = 90;  // 15 ms
constexpr double kAroundStep = 6;      // 1 ms
// One whose power dips under kDipSome of that loses trust, all of it at kDipNone (a weak FM
// reception's audio sinks in its noise bursts; a fade under the noise does too).
constexpr double kDipSome = 0.75, kDipNone = 0.45;
// On a line whose syncs are this clean, a dip is the band filter's ripple where the tone jumps.
constexpr double kCleanCoherence = 0.995;
constexpr int kLongestReach = 24;  // pixels
constexpr double kSureTrust = 0.9;

}  // namespace

void SampleScan(const SampleStore& store, ScanPlace scan, double window, HzCorrection hz,
                std::span<std::uint8_t> out, std::span<std::uint8_t> reliability, LineLevel level) {
  const double n = static_cast<double>(out.size());
  const double pixel = scan.length / n;
  const double half = std::max(0.25, window / 2);
  const bool rate = reliability.size() == out.size();
  thread_local std::vector<std::uint8_t> eroded;
  // Every pixel's lag sum first, then their angles all at once (FastArgs), then the rest.
  thread_local std::vector<double> lag_re, lag_im, angle;
  lag_re.assign(out.size(), 0.0), lag_im.assign(out.size(), 0.0), angle.resize(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = scan.start + (static_cast<double>(i) + 0.5) * pixel;
    if (!store.Holds(c - half, c + half)) continue;
    const double from = c - half, to = c + half;
    const std::complex<double> lag = store.LagOver(from, to) - (to - from) * hz.noise_lag;
    lag_re[i] = lag.real(), lag_im[i] = lag.imag();
  }
  FastArgs(lag_im.data(), lag_re.data(), out.size(), angle.data());
  const double coherence = std::max(level.coherence, kLeastCoherence);
  double around_at = -1e300, around_power = 0;  // the band power around, taken afresh each kAroundStep
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = scan.start + (static_cast<double>(i) + 0.5) * pixel;
    double v = 0, trust = 0;
    if (store.Holds(c - half, c + half)) {
      const double from = c - half, to = c + half;
      const std::complex<double> lag(lag_re[i], lag_im[i]);
      const double sent_hz = (HzOfArg(angle[i]) - hz.offset_hz) * hz.scale;
      v = (sent_hz - hz.black_hz) * 255.0 / (hz.white_hz - hz.black_hz);
      if (rate) {
        const SampleStore::Spread spread = store.SpreadOver(from, to);
        const double power = spread.samples ? spread.power / spread.samples : 0.0;
        const double share = power > 0 ? std::sqrt(std::norm(lag)) / (to - from) / power / coherence : 0.0;
        const double outside = std::max(hz.black_hz - sent_hz, sent_hz - hz.white_hz) - kOutsideHz;
        // Against the band power around it (a fade changes that slowly; a click or a dropout in
        // a weak FM reception, a crash, within milliseconds).
        if (c >= around_at + kAroundStep) {
          const SampleStore::Spread around = store.SpreadOver(c - kAroundSamples, c + kAroundSamples);
          around_power = around.samples ? around.power / around.samples : 0.0;
          around_at = c;
        }
        const double burst = around_power > 0 ? power / around_power : 1.0;
        trust = std::clamp((share - kDoubtShare) / (kTrustShare - kDoubtShare), 0.0, 1.0) *
                std::clamp(1.0 - outside / kOutsideRampHz, 0.0, 1.0) *
                std::clamp((kBurstNone - burst) / (kBurstNone - kBurstSome), 0.0, 1.0) *
                (level.coherence >= kCleanCoherence ? 1.0 : std::clamp((burst - kDipNone) / (kDipSome - kDipNone), 0.0, 1.0));
      }
    }
    out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);  // rounded, as lround for these
    // Nearly full trust is full: a pixel the ordinary noise leaves alone is shown as it came.
    if (rate) reliability[i] = trust >= kSureTrust ? 255 : static_cast<std::uint8_t>(255 * trust + 0.5);
  }
  if (!rate) return;
  // A click pulls every window that holds it, most the one centred on it: each pixel takes the
  // least trust of the windows within its own.
  const int reach = std::min(kLongestReach, static_cast<int>(half / pixel));
  if (reach <= 0) return;
  eroded.assign(reliability.begin(), reliability.end());
  const int size = static_cast<int>(out.size());
  for (int i = 0; i < size; ++i) {
    std::uint8_t least = eroded[static_cast<std::size_t>(i)];
    for (int j = std::max(0, i - reach); j <= std::min(size - 1, i + reach); ++j)
      least = std::min(least, eroded[static_cast<std::size_t>(j)]);
    reliability[static_cast<std::size_t>(i)] = least;
  }
}

double PixelWindowMs(double pixel_ms, double snr_db, bool colour_differences) {
  double noise = kWindowAt20DbMs * std::pow(10.0, (20.0 - snr_db) / kDbPerDecade);
  if (colour_differences) noise *= kColourDifferenceFactor;
  // The cap binds only the noise term: a pixel longer than 3 ms keeps its full length.
  return std::max(pixel_ms, std::min(noise, kLongestWindowMs));
}

}  // namespace morvik::decode
