#include "platform/demodulator.h"

#include <complex>
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik {
namespace {

constexpr double kCentreHz = 1700.0;        // middle of the 1100..2300 Hz signal band
constexpr double kCutoffHz = 1200.0;        // baseband low-pass: ±600 Hz of signal plus margin
constexpr double kTransitionHz = 1600.0;    // 400..2000 Hz; the image at 2800 Hz and up is stopped
constexpr float kStopbandDb = 50.0f;
constexpr double kWorkingRateHz = 6000.0;   // baseband rate after decimation (at least)
constexpr double kAverageSeconds = 128e-6;  // a quarter of the 512 µs tick
constexpr double kWorkingLevelSeconds = 10.0;  // how slowly the working level forgets a loud passage
constexpr float kSilenceAmplitude = 1e-4f;  // -80 dBFS: digital silence, dither included
constexpr float kFarBelowWorking = 0.03f;   // -30 dB under the working level counts as no tone

class QuadratureDemodulator final : public Demodulator {
 public:
  explicit QuadratureDemodulator(double rate)
      : rate_(rate),
        decimation_(std::max(1, static_cast<int>(rate / kWorkingRateHz))),
        working_rate_(rate / decimation_),
        average_(std::max(1, static_cast<int>(std::lround(working_rate_ * kAverageSeconds)))),
        working_decay_(static_cast<float>(std::exp(-1.0 / (kWorkingLevelSeconds * working_rate_)))) {
    unsigned taps = estimate_req_filter_len(static_cast<float>(kTransitionHz / rate), kStopbandDb);
    taps |= 1;  // odd length: the delay is a whole number of samples
    std::vector<float> h(taps);
    liquid_firdes_kaiser(taps, static_cast<float>(kCutoffHz / rate), kStopbandDb, 0.0f, h.data());
    float sum = 0.0f;
    for (float c : h) sum += c;
    for (float& c : h) c /= sum;  // unit gain at the centre frequency
    filter_ = firfilt_crcf_create(h.data(), taps);
    mixer_ = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(mixer_, static_cast<float>(2.0 * M_PI * kCentreHz / rate));
    discriminator_ = freqdem_create(1.0f);  // output in cycles per baseband sample
    // Filter delay, then the discriminator's half-sample step and the average's centre.
    delay_ = (taps - 1) / 2.0 + decimation_ * (0.5 + (average_ - 1) / 2.0);
    history_hz_.assign(static_cast<std::size_t>(average_), 0.0f);
    history_amplitude_.assign(static_cast<std::size_t>(average_), 0.0f);
  }

  ~QuadratureDemodulator() override {
    firfilt_crcf_destroy(filter_);
    nco_crcf_destroy(mixer_);
    freqdem_destroy(discriminator_);
  }

  int Decimation() const override { return decimation_; }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      float s, c;
      nco_crcf_sincos(mixer_, &s, &c);
      nco_crcf_step(mixer_);
      firfilt_crcf_push(filter_, std::complex<float>(in[i] * c, -in[i] * s));
      if (++phase_ < decimation_) continue;
      phase_ = 0;
      std::complex<float> baseband;
      firfilt_crcf_execute(filter_, &baseband);
      hz[written++] = Estimate(baseband);
    }
    return written;
  }

  void Reset() override {
    firfilt_crcf_reset(filter_);
    nco_crcf_reset(mixer_);
    nco_crcf_set_frequency(mixer_, static_cast<float>(2.0 * M_PI * kCentreHz / rate_));
    freqdem_reset(discriminator_);
    std::fill(history_hz_.begin(), history_hz_.end(), 0.0f);
    std::fill(history_amplitude_.begin(), history_amplitude_.end(), 0.0f);
    sum_hz_ = sum_amplitude_ = 0.0;
    slot_ = 0;
    phase_ = 0;
    working_ = 0.0f;
  }

 private:
  float Estimate(std::complex<float> baseband) {
    float cycles;
    freqdem_demodulate(discriminator_, baseband, &cycles);
    const float hz = static_cast<float>(kCentreHz + cycles * working_rate_);
    const float amplitude = 2.0f * std::abs(baseband);  // a real tone of amplitude A mixes to A/2
    // Running sums over the last `average_` estimates.
    sum_hz_ += hz - history_hz_[slot_];
    sum_amplitude_ += amplitude - history_amplitude_[slot_];
    history_hz_[slot_] = hz;
    history_amplitude_[slot_] = amplitude;
    if (++slot_ == history_hz_.size()) slot_ = 0;
    const float mean_amplitude = static_cast<float>(sum_amplitude_ / average_);
    working_ = std::max(mean_amplitude, working_ * working_decay_);
    if (mean_amplitude < kSilenceAmplitude || mean_amplitude < kFarBelowWorking * working_) return kNoToneHz;
    return static_cast<float>(sum_hz_ / average_);
  }

  double rate_;
  int decimation_;
  double working_rate_;
  int average_;
  float working_decay_;
  double delay_ = 0.0;
  firfilt_crcf filter_;
  nco_crcf mixer_;
  freqdem discriminator_;
  int phase_ = 0;
  std::vector<float> history_hz_, history_amplitude_;
  double sum_hz_ = 0.0, sum_amplitude_ = 0.0;
  std::size_t slot_ = 0;
  float working_ = 0.0f;
};

}  // namespace

std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate) {
  return std::make_unique<QuadratureDemodulator>(sample_rate);
}

std::unique_ptr<Demodulator> CreateDemodulator(double sample_rate) { return CreateQuadratureDemodulator(sample_rate); }

}  // namespace morvik
