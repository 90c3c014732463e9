/*
 * Degrades a clean float signal the way a radio path, a mistuned receiver and a sound card would.
 * Recorded drives most of it: it measures the clean signal's power once, then chains the effects
 * in the order the signal would meet them, each function taking or changing one sample buffer. The
 * conditions it applies come from three tables, built on first use and searched by name.
 * ThroughFmPath stands apart and is called directly. Each random function seeds its own generator
 * from its argument, so equal input and seed give equal output.
 */
#include "support/channel.h"

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <tuple>

namespace morvik::test {
namespace {

constexpr double kPowerBlockSeconds = 0.010;
constexpr double kOnBelowLoudestDb = 20.0;
// The largest positive 16-bit sample on a scale where 32768 is 1.0; a limit of 1.0 itself would be
// one step too high.
constexpr float kFullScale = 32767.0f / 32768.0f;
// Resampler: 16-sample semi-length, passband to 0.45 of the rate, 80 dB stopband, 256 phases.
constexpr unsigned kResamplerSemiLength = 16;
constexpr float kResamplerCutoff = 0.45f, kResamplerStopbandDb = 80.0f;
constexpr unsigned kResamplerPhases = 256;
// Hilbert transformer good to within 0.01 dB from about 300 Hz.
constexpr double kHilbertTransitionHz = 300.0;
constexpr float kHilbertStopbandDb = 80.0f;
// Path gains are drawn at 50 Hz, far above an ordinary short-wave Doppler spread, and
// interpolated; a wider spread (flutter) draws them at ten times the spread.
constexpr double kGainRate = 50.0;
// The two rates meet at a spread of 5 Hz; a spread of 10 Hz draws its gains at 100 Hz.
constexpr double kGainRatePerSpreadHz = 10.0;
// The Gaussian has fallen to e^-8, about 0.0003 of its centre, where it is cut off.
constexpr double kGainFilterSigmas = 4.0;
// Static crashes: band, FIR length, rise, decay range, spread of peaks below the stated one.
constexpr double kCrashLowHz = 300.0, kCrashHighHz = 3000.0;
constexpr double kCrashFilterSeconds = 0.010;
constexpr double kCrashRiseSeconds = 0.0005;
constexpr double kCrashShortestDecay = 0.002, kCrashLongestDecay = 0.020;
// At e^-6 the amplitude is some 52 dB under the peak, so the cut makes no audible step.
constexpr double kCrashDecays = 6.0;  // a burst ends 6 time constants after its peak
constexpr double kCrashPeakSpreadDb = 6.0;
// FM path: the complex rate holds the IF band twice over; the IF filter and the audio low-pass
// (a receiver's 300..3400 Hz speech band, low edge left open for the SSTV tones) are Kaiser FIRs.
constexpr double kFmRateOverIf = 2.0;
constexpr double kFmAudioHighHz = 3400.0;
constexpr double kFmFilterSeconds = 0.002;
constexpr float kFmStopbandDb = 60.0f;
constexpr int kFmFadeTerms = 3;
constexpr unsigned kFmInterpSemiLength = 8;

// x + jH{x}, aligned with x.
std::vector<std::complex<float>> Analytic(const std::vector<float>& samples, int sample_rate) {
  // The length follows the sample rate: 48000 Hz gives semi = 40 and a delay of 80 samples, 11025
  // Hz gives 10 and 20.
  unsigned semi = static_cast<unsigned>(std::ceil(sample_rate / (4.0 * kHilbertTransitionHz)));
  firhilbf h = firhilbf_create(semi, kHilbertStopbandDb);
  const std::size_t delay = 2 * semi;  // the transformer's length is 4 semi + 1
  std::vector<std::complex<float>> out(samples.size());
  // Zeros are fed for `delay` samples past the end to push the tail out, and the first `delay`
  // outputs are dropped, so out[i] belongs to samples[i].
  for (std::size_t i = 0; i < samples.size() + delay; ++i) {
    std::complex<float> a;
    firhilbf_r2c_execute(h, i < samples.size() ? samples[i] : 0.0f, &a);
    if (i >= delay) out[i - delay] = a;
  }
  firhilbf_destroy(h);
  return out;
}

// One path's complex gain at kGainRate over `seconds` (plus a sample either side): white complex
// Gaussian noise through a Gaussian filter, whose power spectrum is then Gaussian with standard
// deviation spread / 2; scaled to a mean power of `power`.
double GainRate(double spread_hz) { return std::max(kGainRate, kGainRatePerSpreadHz * spread_hz); }

// Draws from the caller's generator, so two calls in a row give two independent paths. The result
// has at least two entries, which GainAt relies on.
std::vector<std::complex<double>> PathGains(double seconds, double spread_hz, double power, std::mt19937& random) {
  const double rate = GainRate(spread_hz);
  const auto n = static_cast<std::size_t>(std::ceil(seconds * rate)) + 2;
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<std::complex<double>> g(n);
  // Without a spread the path stands still: one random phase, held throughout. The filter below
  // would divide by zero here.
  if (spread_hz <= 0.0) {
    std::uniform_real_distribution<double> turn(0.0, 2.0 * M_PI);
    g.assign(n, std::polar(std::sqrt(power), turn(random)));
    return g;
  }
  // Power spectrum exp(-f^2 / (2 s^2)), s = spread / 2: the amplitude response has standard
  // deviation s * sqrt 2, the impulse response 1 / (2 pi s sqrt 2) in time.
  const double sigma_t = 1.0 / (2.0 * M_PI * (spread_hz / 2.0) * std::sqrt(2.0));
  // A spread of 1 Hz gives sigma_t = 0.225 s; at 50 Hz, 4 sigmas are 45.02 samples, so half = 46
  // and the filter has 93 taps.
  const int half = static_cast<int>(std::ceil(kGainFilterSigmas * sigma_t * rate));
  std::vector<double> h(2 * static_cast<std::size_t>(half) + 1);
  for (int k = -half; k <= half; ++k) {
    const double t = k / rate;
    h[static_cast<std::size_t>(k + half)] = std::exp(-t * t / (2.0 * sigma_t * sigma_t));
  }
  // The extra h.size() - 1 values give even the first and last gains a full filter window, so the
  // fading has no weaker stretch at either end.
  std::vector<std::complex<double>> white(n + h.size() - 1);
  for (auto& w : white) w = {gauss(random), gauss(random)};
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    std::complex<double> acc = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k) acc += h[k] * white[i + k];
    g[i] = acc;
    sum += std::norm(acc);
  }
  // Scaling by the power actually drawn, not the expected one, makes the mean exact for this seed
  // even when the signal is too short to average the fading out. It also absorbs the filter's
  // gain, which is why h is left unnormalised.
  const double scale = std::sqrt(power * static_cast<double>(n) / sum);
  for (auto& v : g) v *= scale;
  return g;
}

// Linear interpolation between drawn gains; `rate` must be the one PathGains used. At 50 Hz, t =
// 0.03 s gives x = 1.5, so i = 1, f = 0.5 and the result is midway between g[1] and g[2]. The
// limit on i keeps g[i + 1] inside the vector.
std::complex<double> GainAt(const std::vector<std::complex<double>>& g, double rate, double t) {
  const double x = t * rate;
  const auto i = std::min(static_cast<std::size_t>(x), g.size() - 2);
  const double f = x - static_cast<double>(i);
  return g[i] * (1.0 - f) + g[i + 1] * f;
}

}  // namespace

// Averages only the loud blocks, so silence around a signal doesn't lower its power: 2 s of a tone
// of amplitude 0.5 within 3 s gives 0.125, where a plain mean would give 0.083. A last partial
// block is ignored, and a signal that is silent or shorter than one block yields 0.
double SignalPower(const std::vector<float>& samples, int sample_rate) {
  const auto block = static_cast<std::size_t>(std::max(1.0, kPowerBlockSeconds * sample_rate));
  std::vector<double> powers;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + block; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    powers.push_back(sum / static_cast<double>(block));
  }
  if (powers.empty()) return 0.0;
  // 20 dB is a factor of 100 in power, so a block counts from 1/100 of the loudest one upwards.
  const double on = *std::max_element(powers.begin(), powers.end()) * std::pow(10.0, -kOnBelowLoudestDb / 10);
  double sum = 0.0;
  int n = 0;
  // In an all-zero signal the threshold is 0 too and every block would reach it; the p > 0 test
  // leaves n at 0 and the result at 0.
  for (double p : powers)
    if (p >= on && p > 0.0) {
      sum += p;
      ++n;
    }
  return n ? sum / n : 0.0;
}

// The power is taken before the call changes the buffer, so the noise isn't counted as signal.
void AddWhiteNoise(std::vector<float>& samples, int sample_rate, double snr_db, std::uint32_t seed) {
  AddWhiteNoise(samples, sample_rate, snr_db, SignalPower(samples, sample_rate), seed);
}

void AddWhiteNoise(std::vector<float>& samples, int sample_rate, double snr_db, double signal_power,
                   std::uint32_t seed) {
  // White noise spreads its power evenly from 0 to half the sample rate; the part that falls
  // into the 3 kHz band is the one the ratio is stated for.
  const double band_power = signal_power * std::pow(10.0, -snr_db / 10);
  // Example: power 0.125 at 10 dB allows 0.0125 in the 3 kHz band; at 48000 Hz the full 24 kHz
  // holds 8 times that, 0.1, so sigma is 0.316.
  const double sigma = std::sqrt(band_power * (sample_rate / 2.0) / kNoiseBandHz);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  float peak = 0.0f;
  for (float& s : samples) {
    s = static_cast<float>(s + gauss(random));
    peak = std::max(peak, std::abs(s));
  }
  // Signal and noise shrink by the same factor, which keeps their ratio, while clipping would add
  // distortion. The overall level does drop: a peak of 1.25 scales everything by about 0.8.
  if (peak > kFullScale)
    for (float& s : samples) s *= kFullScale / peak;
}

std::vector<float> WithClockError(const std::vector<float>& samples, double ppm) {
  // A fast card takes (1 + ppm / 10^6) samples where a true one takes 1.
  const double rate = 1.0 + ppm * 1e-6;
  resamp_rrrf q = resamp_rrrf_create(static_cast<float>(rate), kResamplerSemiLength, kResamplerCutoff,
                                     kResamplerStopbandDb, kResamplerPhases);
  const unsigned delay = resamp_rrrf_get_delay(q);  // input samples
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(samples.size()) * rate) + 8);
  // The length is fixed up front: 10000 samples at +1000 ppm become 10010.
  const auto wanted = static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * rate));
  // The first `delay` input samples' worth of output is the filter filling up.
  const auto skip = static_cast<std::size_t>(std::llround(delay * rate));
  // With a rate close to 1 an input sample yields one output, now and then two (fast clock) or
  // none (slow clock), so 8 places are ample.
  float y[8];
  unsigned made = 0;
  // Counts the resampler's outputs including the skipped ones; out.size() counts only those kept.
  std::size_t produced = 0;
  // Runs past the end of the input on zeros until the filter has given up its tail. The break
  // bounds that run, so the loop ends even if fewer samples than wanted come out.
  for (std::size_t i = 0; out.size() < wanted; ++i) {
    const float x = i < samples.size() ? samples[i] : 0.0f;
    if (i > samples.size() + 2 * delay + 8) break;
    resamp_rrrf_execute(q, x, y, &made);
    for (unsigned k = 0; k < made; ++k, ++produced)
      if (produced >= skip && out.size() < wanted) out.push_back(y[k]);
  }
  resamp_rrrf_destroy(q);
  return out;
}

std::vector<float> Shifted(const std::vector<float>& samples, int sample_rate, double hz) {
  // Single-sideband shift: the analytic signal x + jH{x} turned by exp(j 2 pi hz t), real part.
  const std::vector<std::complex<float>> a = Analytic(samples, sample_rate);
  std::vector<float> out(samples.size());
  const double step = 2.0 * M_PI * hz / sample_rate;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // The phase comes from the sample number rather than a running sum, so rounding errors don't
    // pile up over a long recording.
    const double phase = std::fmod(step * static_cast<double>(n), 2.0 * M_PI);
    out[n] = static_cast<float>(a[n].real() * std::cos(phase) - a[n].imag() * std::sin(phase));
  }
  return out;
}

std::vector<float> ThroughHfPaths(const std::vector<float>& samples, int sample_rate, const HfPaths& paths,
                                  std::uint32_t seed) {
  // A path's gain turns the phase as well as scaling the level, which takes the analytic signal;
  // the real part is taken only after both paths are summed.
  const std::vector<std::complex<float>> a = Analytic(samples, sample_rate);
  const double seconds = static_cast<double>(samples.size()) / sample_rate;
  std::mt19937 random(seed);
  // One generator serves both paths, first then second; swapping the calls would change the fading
  // that a seed stands for. The powers of 0.5 add up to 1.
  const auto first = PathGains(seconds, paths.doppler_spread_hz, 0.5, random);
  const auto second = PathGains(seconds, paths.doppler_spread_hz, 0.5, random);
  const double rate = GainRate(paths.doppler_spread_hz);
  // Rounded to whole samples: 2 ms at 11025 Hz is 22.05, so 22.
  const auto delay = static_cast<std::size_t>(std::llround(paths.delay_ms * 1e-3 * sample_rate));
  std::vector<float> out(samples.size());
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / sample_rate;
    std::complex<double> y = GainAt(first, rate, t) * std::complex<double>(a[n]);
    // Until `delay` samples have passed the second path has nothing to deliver, and n - delay
    // would wrap round as an unsigned number.
    if (n >= delay) y += GainAt(second, rate, t) * std::complex<double>(a[n - delay]);
    out[n] = static_cast<float>(y.real());
  }
  return out;
}

void AddDeepFade(std::vector<float>& samples, int sample_rate, double start_seconds, double seconds,
                 double depth_db, double ramp_seconds) {
  // The ramps lie outside [start, end]. With 40 dB and a 0.2 s ramp before 2.0 s, t = 1.9 gives
  // down = 0.5, so 20 dB and a tenth of the amplitude. A ramp of 0 makes both ramp conditions
  // impossible, so nothing is divided by it.
  const double end = start_seconds + seconds;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / sample_rate;
    double down = 0.0;  // share of the depth
    if (t >= start_seconds && t <= end)
      down = 1.0;
    else if (t < start_seconds && t > start_seconds - ramp_seconds)
      down = 1.0 - (start_seconds - t) / ramp_seconds;
    else if (t > end && t < end + ramp_seconds)
      down = 1.0 - (t - end) / ramp_seconds;
    if (down > 0.0) samples[n] = static_cast<float>(samples[n] * std::pow(10.0, -down * depth_db / 20));
  }
}

void AddStaticCrashes(std::vector<float>& samples, int sample_rate, double signal_power, double per_second,
                      double peak_db, std::uint32_t seed) {
  AddStaticCrashes(samples, sample_rate, signal_power, per_second, peak_db, seed, 0.0,
                   static_cast<double>(samples.size()) / sample_rate);
}

void AddStaticCrashes(std::vector<float>& samples, int sample_rate, double signal_power, double per_second,
                      double peak_db, std::uint32_t seed, double from_seconds, double to_seconds) {
  // These cases return before the final clamp, so the samples stay exactly as they were. A rate of
  // 0 must not reach the exponential distribution, which needs a positive one.
  if (per_second <= 0.0 || samples.empty() || to_seconds <= from_seconds) return;
  std::mt19937 random(seed);
  std::exponential_distribution<double> gap(per_second);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // The band: the difference of two low-pass filters, each brought to a DC gain of 1.
  const unsigned taps = static_cast<unsigned>(kCrashFilterSeconds * sample_rate) | 1u;
  std::vector<float> high(taps), low(taps), band(taps);
  liquid_firdes_kaiser(taps, static_cast<float>(kCrashHighHz / sample_rate), 60.0f, 0.0f, high.data());
  liquid_firdes_kaiser(taps, static_cast<float>(kCrashLowHz / sample_rate), 60.0f, 0.0f, low.data());
  double sum_high = 0.0, sum_low = 0.0;
  for (unsigned k = 0; k < taps; ++k) {
    sum_high += high[k];
    sum_low += low[k];
  }
  double gain = 0.0;  // the band filter's power gain on unit white noise
  for (unsigned k = 0; k < taps; ++k) {
    // Both filters pass DC with a gain of 1, so it cancels, and what is left is the range between
    // the two cutoffs.
    band[k] = static_cast<float>(high[k] / sum_high - low[k] / sum_low);
    gain += static_cast<double>(band[k]) * band[k];
  }
  // Broadband bursts, then the band filter over them (as the receiver's filter shapes a crash).
  const std::size_t delay = taps / 2;
  // The extra `delay` entries stay zero, since bursts stop at samples.size(); they flush the
  // filter's tail at the end.
  std::vector<float> bursts(samples.size() + delay, 0.0f);
  const double seconds = std::min(to_seconds, static_cast<double>(samples.size()) / sample_rate);
  // Exponential gaps make the instants independent of each other: at 3 a second the mean gap is
  // 1/3 s, and bursts may overlap. Each gap is drawn after the previous burst's noise, so the
  // order of draws is part of what a seed gives.
  for (double t = from_seconds + gap(random); t < seconds; t += gap(random)) {
    const double decay = kCrashShortestDecay + unit(random) * (kCrashLongestDecay - kCrashShortestDecay);
    const double db = peak_db - unit(random) * kCrashPeakSpreadDb;
    // Dividing by the band filter's gain states the level after filtering. With power 0.125 and db
    // = 9 the burst peaks near 0.99 in the band, however much of the broadband noise the filter
    // removes.
    const double amplitude = std::sqrt(signal_power * std::pow(10.0, db / 10) / gain);
    const auto length = static_cast<std::size_t>((kCrashRiseSeconds + kCrashDecays * decay) * sample_rate);
    const auto at = static_cast<std::size_t>(t * sample_rate);
    for (std::size_t i = 0; i < length && at + i < samples.size(); ++i) {
      const double u = static_cast<double>(i) / sample_rate;
      const double envelope =
          u < kCrashRiseSeconds ? u / kCrashRiseSeconds : std::exp(-(u - kCrashRiseSeconds) / decay);
      // Adds to what is there, so overlapping bursts sum. The noise is drawn per sample under the
      // envelope, which starts from 0 and so begins without a step.
      bursts[at + i] = static_cast<float>(bursts[at + i] + amplitude * envelope * gauss(random));
    }
  }
  firfilt_rrrf f = firfilt_rrrf_create(band.data(), taps);
  for (std::size_t n = 0; n < bursts.size(); ++n) {
    float y = 0.0f;
    firfilt_rrrf_push(f, bursts[n]);
    firfilt_rrrf_execute(f, &y);
    // Taking the filter's delay off puts each crash at its drawn instant.
    if (n >= delay) samples[n - delay] += y;
  }
  firfilt_rrrf_destroy(f);
  for (float& s : samples) s = std::clamp(s, -kFullScale, kFullScale);
}

void AddCarrier(std::vector<float>& samples, int sample_rate, double signal_power, double hz, double level_db) {
  // A sine of amplitude A has power A^2 / 2.
  const double amplitude = std::sqrt(2.0 * signal_power * std::pow(10.0, level_db / 10));
  const double step = 2.0 * M_PI * hz / sample_rate;
  for (std::size_t n = 0; n < samples.size(); ++n)
    samples[n] = static_cast<float>(samples[n] + amplitude * std::sin(std::fmod(step * static_cast<double>(n), 2.0 * M_PI)));
}

std::vector<float> ThroughFmPath(const std::vector<float>& samples, int sample_rate, const FmPath& path,
                                 std::uint32_t seed) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  // The peak sets the deviation and is divided by below, so silence is returned as it came,
  // without noise.
  if (samples.empty() || peak == 0.0f) return samples;
  // For an IF 15000 Hz wide, 48000 Hz is already enough (up = 1), while 11025 Hz needs 30000 /
  // 11025 = 2.72, so up = 3 and a rate of 33075 Hz.
  const int up = std::max(1, static_cast<int>(std::ceil(kFmRateOverIf * path.if_bandwidth_hz / sample_rate)));
  const double rate = static_cast<double>(sample_rate) * up;
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The carrier's level: 0 dB down to -fade_db, a sum of slow cosines at about the dip rate.
  double fade_hz[kFmFadeTerms], fade_phase[kFmFadeTerms];
  for (int k = 0; k < kFmFadeTerms; ++k) {
    // Each cosine runs at 0.5 to 1.5 times the dip rate, so the dips don't repeat in a plain
    // rhythm.
    fade_hz[k] = path.fades_per_second * (0.5 + unit(random));
    fade_phase[k] = 2.0 * M_PI * unit(random);
  }
  const unsigned taps = static_cast<unsigned>(kFmFilterSeconds * rate) | 1u;
  std::vector<float> if_taps(taps), audio_taps(taps);
  // The carrier sits at 0 Hz in this complex signal, so the IF band reaches half its width to each
  // side and the cutoff is half the bandwidth.
  liquid_firdes_kaiser(taps, static_cast<float>(path.if_bandwidth_hz / 2 / rate), kFmStopbandDb, 0.0f, if_taps.data());
  liquid_firdes_kaiser(taps, static_cast<float>(kFmAudioHighHz / rate), kFmStopbandDb, 0.0f, audio_taps.data());
  double if_sum = 0.0, if_energy = 0.0, audio_sum = 0.0;
  for (unsigned k = 0; k < taps; ++k) if_sum += if_taps[k], audio_sum += audio_taps[k];
  // if_energy must be summed from the taps after their division, because sigma below relies on the
  // gain of the filter as it is run.
  for (float& h : if_taps) h = static_cast<float>(h / if_sum), if_energy += static_cast<double>(h) * h;
  for (float& h : audio_taps) h = static_cast<float>(h / audio_sum);
  // Noise of power 1 / cnr once through the IF filter (the carrier's power is 1).
  const double sigma = std::sqrt(std::pow(10.0, -path.cnr_db / 10) / if_energy / 2.0);
  firfilt_crcf if_filter = firfilt_crcf_create(if_taps.data(), taps);
  firfilt_rrrf audio_filter = firfilt_rrrf_create(audio_taps.data(), taps);
  const std::size_t delay = taps / 2;  // the audio low-pass's, in complex-rate samples
  const std::size_t total = samples.size() * static_cast<std::size_t>(up);
  std::vector<float> out(samples.size(), 0.0f);
  // The audio at the complex rate (interpolated: its own filter's delay taken off).
  std::vector<float> audio(total, 0.0f);
  if (up == 1) {
    std::copy(samples.begin(), samples.end(), audio.begin());
  } else {
    firinterp_rrrf interp = firinterp_rrrf_create_kaiser(static_cast<unsigned>(up), kFmInterpSemiLength, kFmStopbandDb);
    const std::size_t skip = kFmInterpSemiLength * static_cast<std::size_t>(up);
    std::vector<float> block(static_cast<std::size_t>(up));
    // The interpolator lags by kFmInterpSemiLength input samples, so that many zeros follow the
    // input, and as many samples' worth of output (24 for up = 3) is skipped at the start.
    for (std::size_t i = 0, made = 0; i < samples.size() + kFmInterpSemiLength; ++i) {
      firinterp_rrrf_execute(interp, i < samples.size() ? samples[i] : 0.0f, block.data());
      // `made` numbers the outputs; after the increment, made - 1 is the number of v itself.
      for (float v : block)
        if (made++ >= skip && made - 1 - skip < total) audio[made - 1 - skip] = v;
    }
    firinterp_rrrf_destroy(interp);
  }
  double phase = 0.0;
  std::complex<double> last(1.0, 0.0);
  // The extra `delay` rounds send an unmodulated carrier, so that the audio filter can deliver the
  // last samples.
  for (std::size_t n = 0; n < total + delay; ++n) {
    const double x = n < total ? audio[n] : 0.0;
    // The phase is the running sum of the frequency: audio at its peak with 3500 Hz deviation
    // advances it by 0.458 rad a sample at 48000 Hz. Reducing it to one turn keeps its precision.
    phase = std::fmod(phase + 2.0 * M_PI * path.deviation_hz * x / peak / rate, 2.0 * M_PI);
    const double t = static_cast<double>(n) / rate;
    double wander = 0.0;
    for (int k = 0; k < kFmFadeTerms; ++k) wander += std::cos(2.0 * M_PI * fade_hz[k] * t + fade_phase[k]);
    // wander lies between -3 and 3, so the bracket runs from 0 to 1 and the level from 0 to
    // -fade_db. The noise keeps its strength, so a dip lowers the carrier-to-noise ratio by the
    // same amount.
    const double level = std::pow(10.0, -path.fade_db * (0.5 + 0.5 * wander / kFmFadeTerms) / 20);
    std::complex<float> noise;
    firfilt_crcf_push(if_filter, std::complex<float>(static_cast<float>(sigma * gauss(random)),
                                                     static_cast<float>(sigma * gauss(random))));
    firfilt_crcf_execute(if_filter, &noise);
    // The IF filter's passband holds the modulated carrier whole: only the noise is shaped by it.
    const std::complex<double> z = std::polar(level, phase) + std::complex<double>(noise);
    // The discriminator: the angle between successive samples is the phase step, 0.458 rad giving
    // back 3500 Hz. It ignores the level, but when noise carries z round the origin the steps add
    // up to a whole turn, which is heard as a click.
    const double hz = std::arg(z * std::conj(last)) * rate / (2.0 * M_PI);
    last = z;
    float y = 0.0f;
    // Undoes the scaling of the modulator, so the audio returns at its input level.
    firfilt_rrrf_push(audio_filter, static_cast<float>(hz / path.deviation_hz * peak));
    firfilt_rrrf_execute(audio_filter, &y);
    // Keeps every up-th sample once the audio filter's delay has passed: for up = 3, n = delay
    // goes to out[0] and delay + 3 to out[1]. The IF filter's delay needs no correction, as only
    // noise went through it.
    if (n >= delay && (n - delay) % static_cast<std::size_t>(up) == 0 && (n - delay) / up < out.size())
      out[(n - delay) / up] = std::clamp(y, -kFullScale, kFullScale);
  }
  firfilt_crcf_destroy(if_filter);
  firfilt_rrrf_destroy(audio_filter);
  return out;
}

namespace {

// A named condition at `snr` dB appended to a table, for the caller to set its channel.
RecordingCondition& AddCondition(std::vector<RecordingCondition>& table, const std::string& name, double snr) {
  // The returned reference points into the vector and may dangle after the next append, so a
  // caller finishes one condition before adding another.
  table.push_back({});
  table.back().name = name;
  table.back().snr_db = snr;
  return table.back();
}

}  // namespace

const std::vector<RecordingCondition>& RecordingConditions() {
  // Built once, on the first call, and kept until the program ends, so references to the entries
  // stay valid.
  static const std::vector<RecordingCondition> conditions = [] {
    std::vector<RecordingCondition> c;
    // The columns are name, SNR in dB, clock error in ppm and shift in Hz. An SNR of 0 makes
    // Recorded add no noise, and 1000 ppm is 0.1 %.
    for (const auto& [name, snr, ppm, shift] : std::initializer_list<std::tuple<const char*, double, double, double>>{
             {"clean", 0, 0, 0}, {"30 dB", 30, 0, 0}, {"20 dB", 20, 0, 0}, {"15 dB", 15, 0, 0}, {"10 dB", 10, 0, 0},
             {"+0.1 %", 0, 1000, 0}, {"-0.1 %", 0, -1000, 0}, {"+30 Hz", 0, 0, 30}, {"-30 Hz", 0, 0, -30}}) {
      c.emplace_back();
      c.back().name = name;
      c.back().snr_db = snr;
      c.back().clock_ppm = ppm;
      c.back().shift_hz = shift;
    }
    return c;
  }();
  return conditions;
}

const std::vector<RecordingCondition>& HfConditions() {
  static const std::vector<RecordingCondition> conditions = [] {
    std::vector<RecordingCondition> c;
    auto add = [&](const std::string& name, double snr) -> RecordingCondition& { return AddCondition(c, name, snr); };
    add("moderate", 20).paths = kItuModerate;
    add("poor", 20).paths = kItuPoor;
    for (const auto& [name, seconds] : std::initializer_list<std::pair<const char*, double>>{
             {"fade 0.5 s", 0.5}, {"fade 1 s", 1.0}, {"fade 2 s", 2.0}, {"fade 3 s", 3.0}})
      add(name, 20).fade_seconds = seconds;
    RecordingCondition& crashes = add("crashes", 10);
    crashes.crashes_per_second = 3.0;
    crashes.crash_peak_db = 12.0;
    // This append may move the table, so `crashes` must not be used from here on.
    RecordingCondition& carrier = add("carrier", 20);
    carrier.carrier_hz = 1750.0;
    carrier.carrier_db = -10.0;
    return c;
  }();
  return conditions;
}

const std::vector<RecordingCondition>& RoughHfConditions() {
  static const std::vector<RecordingCondition> conditions = [] {
    std::vector<RecordingCondition> c;
    auto add = [&](const std::string& name, double snr) -> RecordingCondition& { return AddCondition(c, name, snr); };
    add("flutter", 15).paths = kItuFlutter;
    // The name is made from the spread cut to a whole number, so two spreads with the same whole
    // part would share a name.
    for (const double spread : {1.0, 2.0, 3.0, 5.0, 7.0})
      add("spread " + std::to_string(static_cast<int>(spread)) + " Hz", 15).paths = {kItuFlutter.delay_ms, spread};
    for (const double hz : {800.0, 1100.0, 2100.0}) {
      RecordingCondition& carrier = add("carrier " + std::to_string(static_cast<int>(hz)) + " Hz", 15);
      carrier.paths = kItuModerate;
      carrier.carrier_hz = hz;
      carrier.carrier_db = -10.0;
    }
    RecordingCondition& header = add("crashes over header", 10);
    header.crashes_per_second = 3.0;
    // One peak level serves both the steady crashes and the burst; only their rates and time
    // windows differ.
    header.crash_peak_db = 12.0;
    header.burst_crashes_per_second = 12.0;
    header.burst_from_seconds = 0.4;
    header.burst_to_seconds = 1.5;
    return c;
  }();
  return conditions;
}

const RecordingCondition& RecordingConditionNamed(const std::string& name) {
  // Taking the three addresses builds all the tables on the first lookup. Names must match
  // exactly, and the first match in this order wins.
  for (const auto* list : {&RecordingConditions(), &HfConditions(), &RoughHfConditions()})
    for (const auto& c : *list)
      if (c.name == name) return c;
  throw std::invalid_argument("no recording condition " + name);
}

std::vector<float> Recorded(const std::vector<float>& clean, int sample_rate, const RecordingCondition& c,
                            std::uint32_t seed) {
  // A Doppler spread without a delay doesn't count: with delay_ms at 0 the fading paths are not
  // run.
  const bool short_wave = c.paths.delay_ms > 0.0 || c.fade_seconds > 0.0 || c.crashes_per_second > 0.0 ||
                          c.carrier_hz > 0.0 || c.burst_crashes_per_second > 0.0;
  // The simple chain states its noise against the signal after shift and clock error, and a
  // condition with nothing set returns an unchanged copy.
  if (!short_wave) {
    std::vector<float> s = c.shift_hz != 0.0 ? Shifted(clean, sample_rate, c.shift_hz) : clean;
    if (c.clock_ppm != 0.0) s = WithClockError(s, c.clock_ppm);
    if (c.snr_db > 0.0) AddWhiteNoise(s, sample_rate, c.snr_db, seed);
    return s;
  }
  // Measured before the paths and the fade, so the noise stays at its level while the signal sinks
  // into it.
  const double power = SignalPower(clean, sample_rate);
  // Each random effect gets its own seed (noise seed, paths + 1, crashes + 2, burst + 3), so
  // switching one off leaves the others' draws as they were.
  std::vector<float> s = c.paths.delay_ms > 0.0 ? ThroughHfPaths(clean, sample_rate, c.paths, seed + 1) : clean;
  if (c.fade_seconds > 0.0) {
    // Example: a 3 s fade at 0.5 of a 20 s recording has its middle at 10 s and starts at 8.5 s.
    const double middle = c.fade_at * static_cast<double>(s.size()) / sample_rate;
    AddDeepFade(s, sample_rate, middle - c.fade_seconds / 2, c.fade_seconds);
  }
  if (c.shift_hz != 0.0) s = Shifted(s, sample_rate, c.shift_hz);
  if (c.clock_ppm != 0.0) s = WithClockError(s, c.clock_ppm);
  // Added after the shift and the clock error, so the carrier stays at exactly the frequency
  // stated.
  if (c.carrier_hz > 0.0) AddCarrier(s, sample_rate, power, c.carrier_hz, c.carrier_db);
  if (c.snr_db > 0.0) AddWhiteNoise(s, sample_rate, c.snr_db, power, seed);
  // Crashes come after the noise because AddWhiteNoise may scale the whole buffer down; here they
  // are clipped at full scale last and keep that limit.
  if (c.crashes_per_second > 0.0) AddStaticCrashes(s, sample_rate, power, c.crashes_per_second, c.crash_peak_db, seed + 2);
  if (c.burst_crashes_per_second > 0.0)
    AddStaticCrashes(s, sample_rate, power, c.burst_crashes_per_second, c.crash_peak_db, seed + 3,
                     c.burst_from_seconds, c.burst_to_seconds);
  return s;
}

}  // namespace morvik::test
