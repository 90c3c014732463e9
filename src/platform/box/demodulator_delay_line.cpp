#include <algorithm>
#include <complex>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/box/demodulator.h"
#include "platform/dsp/band_pass.h"
#include "platform/dsp/decimating_fir.h"
#include "platform/dsp/fast_arg.h"
#include "platform/dsp/low_pass.h"
#include "platform/dsp/tone_gate.h"

namespace morvik {
namespace {

using Complex = std::complex<float>;

// A high input rate is first brought down to about 16 kHz by a short real filter: the band
// filters then run on a third of the samples at 48 kHz.
constexpr double kFirstStageRateHz = 16000.0;
constexpr double kFirstStagePassHz = 3400.0;  // the wide band and its skirt
constexpr float kFirstStageStopbandDb = 60.0f;
constexpr float kBandStopbandDb = 50.0f;

// Noise measurement: moments of the wide band over 16 ms blocks, the median of the last 15
// (0.24 s).
constexpr double kNoiseBlockSeconds = 0.016;
constexpr std::size_t kNoiseBlocksKept = 15;
constexpr double kSilencePower = 1e-8;  // -80 dBFS

// One estimator: the band's samples, each times the conjugate of the one `lag` before, summed
// over `window` products. The sum turns by the phase the tone advances over the lag.
class LagProducts {
 public:
  struct Sum {
    std::complex<double> turn;  // the products' sum
    double power = 0.0;         // the band's power summed over the window
  };

  LagProducts(int lag, int window, double working_rate)
      : lag_(lag), window_(window), hz_per_radian_(working_rate / (2.0 * M_PI * lag)) {
    // The band is not mixed down, so the products turn by the centre frequency's phase over the
    // lag as well; this takes it back.
    const double centre_turn = 2.0 * M_PI * kBandCentreHz * lag / working_rate;
    unturn_ = std::complex<double>(std::cos(centre_turn), -std::sin(centre_turn));
    Reset();
  }

  // Instant of the estimate, in band samples behind the newest one taken.
  double Centre() const { return lag_ / 2.0 + (window_ - 1) / 2.0; }

  // The band sample re + j im. Kept as separate floats: complex<float> temporaries went through
  // memory in halves, stalling every sample on the store.
  void Take(float re, float im) {
    const float before_re = history_re_[at_], before_im = history_im_[at_];
    history_re_[at_] = re;
    history_im_[at_] = im;
    if (++at_ == history_re_.size()) at_ = 0;
    // The sample times the conjugate of `before`, written out (the library's product also
    // guards against infinities, at many times the cost).
    const float p_re = re * before_re + im * before_im, p_im = im * before_re - re * before_im;
    const float power = re * re + im * im;
    sum_.turn = {sum_.turn.real() + (static_cast<double>(p_re) - static_cast<double>(products_re_[slot_])),
                 sum_.turn.imag() + (static_cast<double>(p_im) - static_cast<double>(products_im_[slot_]))};
    sum_.power += power - powers_[slot_];
    products_re_[slot_] = p_re;
    products_im_[slot_] = p_im;
    powers_[slot_] = power;
    if (++slot_ == powers_.size()) slot_ = 0;
  }
  const Sum& Now() const { return sum_; }
  double Hz(const Sum& s) const {
    const double re = s.turn.real() * unturn_.real() - s.turn.imag() * unturn_.imag();
    const double im = s.turn.real() * unturn_.imag() + s.turn.imag() * unturn_.real();
    return kBandCentreHz + FastArg(im, re) * hz_per_radian_;
  }
  double Amplitude(const Sum& s) const { return std::sqrt(std::max(0.0, s.power) / window_); }

  void Reset() {
    history_re_.assign(static_cast<std::size_t>(lag_), 0.0f);
    history_im_.assign(static_cast<std::size_t>(lag_), 0.0f);
    products_re_.assign(static_cast<std::size_t>(window_), 0.0f);
    products_im_.assign(static_cast<std::size_t>(window_), 0.0f);
    powers_.assign(static_cast<std::size_t>(window_), 0.0f);
    sum_ = {};
    at_ = slot_ = 0;
  }

 private:
  int lag_, window_;
  double hz_per_radian_;
  std::complex<double> unturn_;
  std::vector<float> history_re_, history_im_, products_re_, products_im_, powers_;
  Sum sum_;
  std::size_t at_ = 0, slot_ = 0;
};

// Signal-to-noise ratio of a constant-envelope tone in noise, from the second and fourth moments
// of the band over a block: |u|^2 averages A^2 + N and |u|^4 averages A^4 + 4 A^2 N + 2 N^2, so
// A^2 = sqrt(2 M2^2 - M4). The median over the last blocks passes over a block where the tone
// starts or stops, whose swing in amplitude reads as noise.
class NoiseMeter {
 public:
  explicit NoiseMeter(double working_rate)
      : block_(std::max(1, static_cast<int>(std::lround(kNoiseBlockSeconds * working_rate)))) {}

  void Take(float re, float im) {
    const double p = re * re + im * im;
    m2_ += p;
    m4_ += p * p;
    if (++taken_ < block_) return;
    const double m2 = m2_ / block_, m4 = m4_ / block_;
    m2_ = m4_ = 0.0;
    taken_ = 0;
    if (skip_ > 0) {  // the band filters filling up
      --skip_;
      return;
    }
    if (m2 < kSilencePower) return;  // no signal: the tone gate's business
    const double tone = std::sqrt(std::max(0.0, 2.0 * m2 * m2 - m4));
    const double noise = std::max(m2 - tone, 1e-9 * m2);
    const double db = m2 > 0.0 ? 10.0 * std::log10(std::max(tone, 1e-12 * m2) / noise) : -120.0;
    blocks_[next_] = db;
    next_ = (next_ + 1) % blocks_.size();
    filled_ = std::min(filled_ + 1, blocks_.size());
    sorted_.assign(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(filled_));
    std::nth_element(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(filled_ / 2), sorted_.end());
    snr_db_ = sorted_[filled_ / 2];
  }
  // Nothing before the first block.
  std::optional<double> SnrDb() const { return snr_db_; }
  // Enough blocks for the median to pass over the one where the tone began.
  bool Settled() const { return filled_ > kNoiseBlocksKept / 2; }
  void Reset() {
    m2_ = m4_ = 0.0;
    taken_ = 0;
    skip_ = 1;
    next_ = filled_ = 0;
    snr_db_.reset();
  }

 private:
  int block_;
  double m2_ = 0.0, m4_ = 0.0;
  int taken_ = 0, skip_ = 1;
  std::array<double, kNoiseBlocksKept> blocks_{};
  std::vector<double> sorted_;
  std::size_t next_ = 0, filled_ = 0;
  std::optional<double> snr_db_;
};

class DelayLineDemodulator final : public Demodulator {
 public:
  DelayLineDemodulator(double rate, const DelayLineSettings& s)
      : settings_(s),
        first_decimation_(std::max(1, static_cast<int>(rate / kFirstStageRateHz))),
        first_rate_(rate / first_decimation_),
        band_decimation_(std::max(1, static_cast<int>(first_rate_ / s.min_working_rate_hz))),
        working_rate_(first_rate_ / band_decimation_),
        band_(Bands(s, first_rate_), band_decimation_),
        sharp_lag_(Samples(s.sharp_lag_seconds)),
        sharp_window_(Samples(s.sharp_window_seconds)),
        smooth_lag_(Samples(s.smooth_lag_seconds)),
        // The sharp estimate is held back to the smooth one's instant, a whole number of band
        // samples: the lags and windows together must differ by an even number.
        smooth_window_(Samples(s.smooth_window_seconds) +
                       (smooth_lag_ + Samples(s.smooth_window_seconds) + sharp_lag_ + sharp_window_) % 2),
        sharp_(sharp_lag_, sharp_window_, working_rate_),
        smooth_(smooth_lag_, smooth_window_, working_rate_),
        noise_(working_rate_),
        gate_(working_rate_) {
    double first_delay = 0.0;
    if (first_decimation_ > 1) {
      // Passes the wide band; what folds back onto it from above the new rate is stopped.
      const double stop = first_rate_ - kFirstStagePassHz;
      first_.emplace(std::vector<std::vector<float>>{LowPassTaps(rate, (stop + kFirstStagePassHz) / 2,
                                                                 stop - kFirstStagePassHz, kFirstStageStopbandDb)},
                     first_decimation_);
      first_delay = first_->DelaySamples();
    }
    hold_ = static_cast<int>(std::lround(smooth_.Centre() - sharp_.Centre()));
    held_.assign(static_cast<std::size_t>(hold_) + 1, {});
    delay_ = first_delay + first_decimation_ * (band_.DelaySamples() + band_decimation_ * smooth_.Centre());
  }

  int Decimation() const override { return first_decimation_ * band_decimation_; }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    const float* x = in;
    std::size_t n = count;
    if (first_) {
      reduced_.clear();
      first_->Process(in, count, reduced_);
      x = reduced_.data();
      n = reduced_.size();
    }
    bands_.clear();
    band_.Process(x, n, bands_);
    std::size_t written = 0;
    for (std::size_t i = 0; i + 3 < bands_.size(); i += 4) {
      noise_.Take(bands_[i], bands_[i + 1]);
      sharp_.Take(bands_[i], bands_[i + 1]);
      smooth_.Take(bands_[i + 2], bands_[i + 3]);
      held_[held_at_] = sharp_.Now();
      if (++held_at_ == held_.size()) held_at_ = 0;
      hz[written++] = Estimate(held_[held_at_]);  // the sharp sum of hold_ samples ago
    }
    return written;
  }

  void Reset() override {
    if (first_) first_->Reset();
    band_.Reset();
    sharp_.Reset();
    smooth_.Reset();
    noise_.Reset();
    gate_.Reset();
    std::fill(held_.begin(), held_.end(), LagProducts::Sum{});
    held_at_ = 0;
    open_ = true;
  }

 private:
  static std::vector<std::vector<float>> Bands(const DelayLineSettings& s, double rate) {
    // One length for both, so that they share the delay: the narrow band's.
    const auto narrow = LowPassTaps(rate, s.smooth_cutoff_hz, s.transition_hz, kBandStopbandDb);
    const auto wide = LowPassTapsOfLength(narrow.size(), rate, s.sharp_cutoff_hz, kBandStopbandDb);
    auto w = BandPassTaps(wide, rate), n = BandPassTaps(narrow, rate);
    return {w[0], w[1], n[0], n[1]};
  }
  int Samples(double seconds) const { return std::max(1, static_cast<int>(std::lround(seconds * working_rate_))); }

  float Estimate(const LagProducts::Sum& sharp) {
    if (!gate_.Tone(static_cast<float>(sharp_.Amplitude(sharp)))) return kNoToneHz;
    const std::optional<double> snr = noise_.SnrDb();
    if (!snr) return static_cast<float>(sharp_.Hz(sharp));
    // Noise without a tone in it reads as no tone; the squelch opens a little above where it
    // closes, so that it does not flicker.
    if (open_ && *snr < settings_.squelch_close_db && noise_.Settled()) open_ = false;
    if (!open_ && *snr > settings_.squelch_open_db) open_ = true;
    if (!open_) return kNoToneHz;
    const double w = std::clamp((*snr - settings_.smooth_below_db) / (settings_.sharp_above_db - settings_.smooth_below_db),
                                0.0, 1.0);
    if (w >= 1.0) return static_cast<float>(sharp_.Hz(sharp));
    if (w <= 0.0) return static_cast<float>(smooth_.Hz(smooth_.Now()));
    return static_cast<float>(w * sharp_.Hz(sharp) + (1.0 - w) * smooth_.Hz(smooth_.Now()));
  }

  DelayLineSettings settings_;
  int first_decimation_;
  double first_rate_;
  int band_decimation_;
  double working_rate_;
  std::optional<DecimatingFir> first_;
  DecimatingFir band_;
  int sharp_lag_, sharp_window_, smooth_lag_, smooth_window_;
  LagProducts sharp_, smooth_;
  NoiseMeter noise_;
  ToneGate gate_;
  int hold_ = 0;
  std::vector<LagProducts::Sum> held_;
  std::size_t held_at_ = 0;
  bool open_ = true;
  double delay_ = 0.0;
  std::vector<float> reduced_, bands_;
};

}  // namespace

std::unique_ptr<Demodulator> CreateDelayLineDemodulator(double sample_rate, const DelayLineSettings& settings) {
  return std::make_unique<DelayLineDemodulator>(sample_rate, settings);
}

std::unique_ptr<Demodulator> CreateDemodulator(double sample_rate) {
  return CreateDelayLineDemodulator(sample_rate, DelayLineSettings{});
}

}  // namespace morvik
