#include "designs/demodulator_designs.h"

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
constexpr float kStopbandDb = 70.0f;
constexpr double kWorkingRateHz = 5000.0;   // baseband rate after decimation (at least)
constexpr double kWorkingLevelSeconds = 10.0;  // how slowly the working level forgets a loud passage
constexpr float kSilenceAmplitude = 1e-4f;  // -80 dBFS: digital silence, dither included
constexpr float kFarBelowWorking = 0.03f;   // -30 dB under the working level counts as no tone
// A high input rate is first brought down to about 12 kHz with a real filter, which is far
// cheaper per sample than mixing and filtering at the full rate.
constexpr double kFirstStageRateHz = 12000.0;
constexpr double kFirstStagePassHz = 2800.0;  // the signal band and its sidebands
constexpr float kFirstStageStopbandDb = 60.0f;

std::vector<float> LowPass(double cutoff, double transition, float stop_db) {
  unsigned taps = estimate_req_filter_len(static_cast<float>(transition), stop_db);
  taps |= 1;  // odd length: the delay is a whole number of samples
  std::vector<float> h(taps);
  liquid_firdes_kaiser(taps, static_cast<float>(cutoff), stop_db, 0.0f, h.data());
  float sum = 0.0f;
  for (float c : h) sum += c;
  for (float& c : h) c /= sum;  // unit gain at 0 Hz
  return h;
}

// Feeds a liquid decimator block by block, keeping the inputs of an unfinished group for the
// next call. Output k stands for input k * M (liquid computes it as that input comes in) and
// can be had once the group's last input has come.
template <typename Decimator, typename T>
class GroupedDecimator {
 public:
  using Execute = int (*)(Decimator, T*, T*);
  using ExecuteBlock = int (*)(Decimator, T*, unsigned, T*);
  GroupedDecimator(Decimator q, unsigned m, Execute execute, ExecuteBlock block)
      : q_(q), m_(m), execute_(execute), block_(block) {}

  // Decimates `count` inputs into `out` (room for count / M + 1); returns the outputs made.
  std::size_t Run(T* in, std::size_t count, T* out) {
    std::size_t i = 0, made = 0;
    if (!pending_.empty()) {
      while (pending_.size() < m_ && i < count) pending_.push_back(in[i++]);
      if (pending_.size() < m_) return 0;
      execute_(q_, pending_.data(), out + made++);
      pending_.clear();
    }
    const std::size_t groups = (count - i) / m_;
    if (groups > 0) block_(q_, in + i, static_cast<unsigned>(groups), out + made);
    made += groups;
    for (i += groups * m_; i < count; ++i) pending_.push_back(in[i]);
    return made;
  }
  void Clear() { pending_.clear(); }

 private:
  Decimator q_;
  unsigned m_;
  Execute execute_;
  ExecuteBlock block_;
  std::vector<T> pending_;
};

class QuadratureDemodulator final : public Demodulator {
  using Complex = std::complex<float>;

 public:
  QuadratureDemodulator(double rate, const QuadratureSettings& settings)
      : first_decimation_(std::max(1, static_cast<int>(rate / kFirstStageRateHz))),
        first_rate_(rate / first_decimation_),
        decimation_(std::max(1, static_cast<int>(first_rate_ / kWorkingRateHz))),
        working_rate_(first_rate_ / decimation_),
        average_(std::max(1, static_cast<int>(std::lround(working_rate_ * settings.average_seconds)))),
        working_decay_(static_cast<float>(std::exp(-1.0 / (kWorkingLevelSeconds * working_rate_)))) {
    double first_delay = 0.0;
    if (first_decimation_ > 1) {
      const double stop = first_rate_ - kFirstStagePassHz;  // what folds back below the pass edge
      auto h = LowPass(0.5 / first_decimation_, (stop - kFirstStagePassHz) / rate, kFirstStageStopbandDb);
      first_stage_ = firdecim_rrrf_create(static_cast<unsigned>(first_decimation_), h.data(),
                                          static_cast<unsigned>(h.size()));
      first_ = std::make_unique<GroupedDecimator<firdecim_rrrf, float>>(
          first_stage_, first_decimation_, firdecim_rrrf_execute, firdecim_rrrf_execute_block);
      first_delay = (h.size() - 1) / 2.0;
    }
    auto h = LowPass(kCutoffHz / first_rate_, kTransitionHz / first_rate_, kStopbandDb);
    if (decimation_ > 1) {
      second_stage_ = firdecim_crcf_create(static_cast<unsigned>(decimation_), h.data(), static_cast<unsigned>(h.size()));
      second_ = std::make_unique<GroupedDecimator<firdecim_crcf, Complex>>(
          second_stage_, decimation_, firdecim_crcf_execute, firdecim_crcf_execute_block);
    } else {
      filter_ = firfilt_crcf_create(h.data(), static_cast<unsigned>(h.size()));  // a low input rate
    }
    mixer_ = nco_crcf_create(LIQUID_NCO);
    discriminator_ = freqdem_create(1.0f);  // output in cycles per baseband sample
    // Estimate j rests on baseband samples j - average + 1 .. j and the one before; baseband
    // sample k stands for first-stage sample k * decimation less the filter's delay, and
    // first-stage sample i for input i * first_decimation less its filter's delay.
    const int d = Decimation();
    delay_ = d - 1 + (0.5 + (average_ - 1) / 2.0) * d + (h.size() - 1) / 2.0 * first_decimation_ + first_delay;
    history_hz_.assign(static_cast<std::size_t>(average_), 0.0f);
    history_amplitude_.assign(static_cast<std::size_t>(average_), 0.0f);
    Reset();
  }

  ~QuadratureDemodulator() override {
    if (first_stage_) firdecim_rrrf_destroy(first_stage_);
    if (second_stage_) firdecim_crcf_destroy(second_stage_);
    if (filter_) firfilt_crcf_destroy(filter_);
    nco_crcf_destroy(mixer_);
    freqdem_destroy(discriminator_);
  }

  int Decimation() const override { return first_decimation_ * decimation_; }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    const float* x = in;
    std::size_t n = count;
    if (first_) {
      first_out_.resize(count / first_decimation_ + 1);
      n = first_->Run(const_cast<float*>(in), count, first_out_.data());
      x = first_out_.data();
    }
    // Down to baseband around the centre frequency.
    mixed_.resize(n);
    for (std::size_t i = 0; i < n; ++i) mixed_[i] = Complex(x[i], 0.0f);
    nco_crcf_mix_block_down(mixer_, mixed_.data(), mixed_.data(), static_cast<unsigned>(n));
    baseband_.resize(n / decimation_ + 1);
    std::size_t made = n;
    if (second_) made = second_->Run(mixed_.data(), n, baseband_.data());
    else firfilt_crcf_execute_block(filter_, mixed_.data(), static_cast<unsigned>(n), baseband_.data());
    cycles_.resize(made);
    freqdem_demodulate_block(discriminator_, baseband_.data(), static_cast<unsigned>(made), cycles_.data());
    for (std::size_t j = 0; j < made; ++j) hz[j] = Estimate(cycles_[j], baseband_[j]);
    return made;
  }

  void Reset() override {
    if (first_stage_) firdecim_rrrf_reset(first_stage_);
    if (first_) first_->Clear();
    if (second_) {
      firdecim_crcf_reset(second_stage_);
      second_->Clear();
    } else {
      firfilt_crcf_reset(filter_);
    }
    nco_crcf_reset(mixer_);
    nco_crcf_set_frequency(mixer_, static_cast<float>(2.0 * M_PI * kCentreHz / first_rate_));
    freqdem_reset(discriminator_);
    std::fill(history_hz_.begin(), history_hz_.end(), 0.0f);
    std::fill(history_amplitude_.begin(), history_amplitude_.end(), 0.0f);
    sum_hz_ = sum_amplitude_ = 0.0;
    slot_ = 0;
    working_ = 0.0f;
  }

 private:
  float Estimate(float cycles, Complex baseband) {
    const float hz = static_cast<float>(kCentreHz + cycles * working_rate_);
    const float amplitude = 2.0f * std::sqrt(std::norm(baseband));  // a real tone of amplitude A mixes to A/2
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

  int first_decimation_;
  double first_rate_;
  int decimation_;
  double working_rate_;
  int average_;
  float working_decay_;
  double delay_ = 0.0;
  firdecim_rrrf first_stage_ = nullptr;
  std::unique_ptr<GroupedDecimator<firdecim_rrrf, float>> first_;
  firdecim_crcf second_stage_ = nullptr;
  std::unique_ptr<GroupedDecimator<firdecim_crcf, Complex>> second_;
  firfilt_crcf filter_ = nullptr;
  nco_crcf mixer_;
  freqdem discriminator_;
  std::vector<float> first_out_, cycles_;
  std::vector<Complex> mixed_, baseband_;
  std::vector<float> history_hz_, history_amplitude_;
  double sum_hz_ = 0.0, sum_amplitude_ = 0.0;
  std::size_t slot_ = 0;
  float working_ = 0.0f;
};

}  // namespace

std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate, const QuadratureSettings& settings) {
  return std::make_unique<QuadratureDemodulator>(sample_rate, settings);
}

std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate) {
  return CreateQuadratureDemodulator(sample_rate, QuadratureSettings{});
}

}  // namespace morvik
