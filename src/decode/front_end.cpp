#include "decode/front_end.h"
#include "platform/dsp/band_pass.h"
#include "platform/dsp/low_pass.h"

#include <algorithm>
#include <cmath>

namespace morvik::decode {
namespace {

// The first stage brings the rate to 12..24 kHz: the band's top (2.7 kHz) and what folds onto it
// stay apart by a wide transition, so a short filter does.
constexpr double kFirstStageRateHz = 12000.0;
constexpr double kFirstStagePassHz = 3000.0;
constexpr float kStopbandDb = 50.0f;
// The band-pass: a low-pass prototype of +-1000 Hz around the band centre (kBandCentreHz, 1700 Hz),
// so 700..2700 Hz passes: the VIS tones and the sync at up to 150 Hz of tuning error, and black to
// white. Its transition ends before the real signal's mirror image at negative frequencies.
constexpr double kBandHalfWidthHz = 1000.0;
constexpr double kBandTransitionHz = 700.0;
// Liquid's arbitrary resampler: filter semi-length 8 (its delay in input samples); 1024 phases keep
// the timing jitter of its nearest-phase choice under 0.1 us.
constexpr unsigned kResamplerSemiLength = 8;
constexpr unsigned kResamplerPhases = 1024;
// The running sum of lag products is recomputed this often, so float rounding cannot pile up.
constexpr int kResumEvery = 4096;
// The running noise estimate behind `hz` forgets over 100 ms: short against a fade, whose changing
// envelope the moments would take for noise.
constexpr double kMomentsPerSample = 1.0 / (0.1 * kWorkingRateHz);
constexpr int kNoiseEvery = 32;

}  // namespace

namespace {
// Below this rate the input is first brought up to it, so the complex band-pass (700..2700 Hz)
// fits under half the rate and the real signal's mirror image stays outside it.
constexpr double kLowestChainRateHz = 8000.0;
double ChainRate(double input_rate) { return std::max(input_rate, kLowestChainRateHz); }
}  // namespace

FrontEnd::FrontEnd(double input_rate, int smoothing_samples)
    : input_rate_(input_rate),
      smoothing_(std::max(1, smoothing_samples)),
      band_([&] {
        const double chain = ChainRate(input_rate);
        const int d1 = std::max(1, static_cast<int>(chain / kFirstStageRateHz));
        const double rate1 = chain / d1;
        const int d2 = std::max(1, static_cast<int>(rate1 / kWorkingRateHz));
        const auto proto = LowPassTaps(rate1, kBandHalfWidthHz, kBandTransitionHz, kStopbandDb);
        return DecimatingFir(BandPassTaps(proto, rate1), d2);
      }()) {
  if (input_rate < kLowestChainRateHz) {
    upsampler_ = resamp_rrrf_create(static_cast<float>(kLowestChainRateHz / input_rate), kResamplerSemiLength, 0.45f,
                                    60.0f, kResamplerPhases);
    delay_s_ += kResamplerSemiLength / input_rate;
    input_rate = kLowestChainRateHz;
  }
  const int d1 = std::max(1, static_cast<int>(input_rate / kFirstStageRateHz));
  const double rate1 = input_rate / d1;
  if (d1 > 1) {
    // Passes the band; stops from where the decimated rate folds back onto 3 kHz.
    const double transition = rate1 - 2 * kFirstStagePassHz;
    first_.emplace(std::vector<std::vector<float>>{LowPassTaps(input_rate, kFirstStagePassHz + transition / 2,
                                                               transition, kStopbandDb)},
                   d1);
    delay_s_ += first_->DelaySamples() / input_rate;
  }
  delay_s_ += band_.DelaySamples() / rate1;
  {
    const auto proto = LowPassTaps(rate1, kBandHalfWidthHz, kBandTransitionHz, kStopbandDb);
    double sum2 = 0;
    for (const auto& set : BandPassTaps(proto, rate1))
      for (float c : set) sum2 += static_cast<double>(c) * c;
    // Noise power out of the complex band-pass for real white noise of one-sided density N0 is
    // 2 N0 times this bandwidth (a tone's power comes out twice, see BandPassTaps).
    noise_bandwidth_hz_ = rate1 * sum2 / 4.0;
    // The noise's power spectrum is |H(f)|^2; its correlation over one working sample follows.
    const auto taps = BandPassTaps(proto, rate1);
    std::complex<double> num{}, den{};
    constexpr int kGrid = 1024;
    for (int i = 0; i < kGrid; ++i) {
      const double f = (i - kGrid / 2) * rate1 / kGrid;
      std::complex<double> h{};
      for (std::size_t k = 0; k < taps[0].size(); ++k)
        h += std::complex<double>(taps[0][k], taps[1][k]) * std::polar(1.0, -2 * M_PI * f * static_cast<double>(k) / rate1);
      const double p = std::norm(h);
      num += p * std::polar(1.0, 2 * M_PI * f / kWorkingRateHz);
      den += p;
    }
    noise_lag_ = num / den;
  }
  const double rate2 = rate1 / band_.Decimation();
  if (std::abs(rate2 - kWorkingRateHz) > 1e-6) {
    // Output n stands for the input instant n / kWorkingRateHz exactly: no delay of its own.
    resampler_.emplace(rate2, kWorkingRateHz, kBandCentreHz);
  }
  Reset();
}

FrontEnd::~FrontEnd() {
  if (upsampler_) resamp_rrrf_destroy(upsampler_);
}

void FrontEnd::Reset() {
  if (first_) first_->Reset();
  band_.Reset();
  if (resampler_) resampler_->Reset();
  if (upsampler_) resamp_rrrf_reset(upsampler_);
  last_z_ = {};
  history_.assign(static_cast<std::size_t>(smoothing_), {});
  history_at_ = 0;
  lag_sum_ = {};
  since_resum_ = 0;
  m2_ = m4_ = weight_ = noise_ = 0;
  since_noise_ = kNoiseEvery;
}

std::int64_t FrontEnd::Pass(std::int64_t count) {
  std::int64_t n = count;
  if (first_) n = static_cast<std::int64_t>(first_->Pass(n));
  n = static_cast<std::int64_t>(band_.Pass(n));
  if (resampler_) n = static_cast<std::int64_t>(resampler_->Pass(n));
  return n;
}

void FrontEnd::AddState(StateHash& h) const {
  if (first_) first_->AddState(h);
  band_.AddState(h);
  if (resampler_) resampler_->AddState(h);
  h.Add(hz_wanted_, last_z_);
  if (!hz_wanted_) return;  // the rest works out `hz` alone
  h.Add(history_, history_at_, lag_sum_, since_resum_, m2_, m4_, weight_, noise_, since_noise_);
}

void FrontEnd::Process(const float* in, std::size_t count, std::vector<BandSample>& out) {
  if (upsampler_) {
    upsampled_.resize(count * 3 + 8);
    unsigned written = 0;
    resamp_rrrf_execute_block(upsampler_, const_cast<float*>(in), static_cast<unsigned>(count), upsampled_.data(),
                              &written);
    in = upsampled_.data();
    count = written;
  }
  const float* x = in;
  std::size_t n = count;
  if (first_) {
    stage1_.clear();
    first_->Process(in, count, stage1_);
    x = stage1_.data();
    n = stage1_.size();
  }
  stage2_.clear();
  band_.Process(x, n, stage2_);
  const auto* z2 = reinterpret_cast<const std::complex<float>*>(stage2_.data());
  std::size_t m = stage2_.size() / 2;
  if (resampler_) {
    resampled_.clear();
    resampler_->Process(z2, m, resampled_);
    z2 = resampled_.data();
    m = resampled_.size();
  }
  const std::size_t first = out.size();
  out.resize(first + m);
  BandSample* o = out.data() + first;
  for (std::size_t i = 0; i < m; ++i) {
    const std::complex<float> z = z2[i];
    // The lag product, written out: z * conj(last).
    const std::complex<float> lag(z.real() * last_z_.real() + z.imag() * last_z_.imag(),
                                  z.imag() * last_z_.real() - z.real() * last_z_.imag());
    last_z_ = z;
    if (!hz_wanted_) {
      o[i] = {z, lag, 0.0f};
      continue;
    }
    // Noise power from the running second and fourth moments (see SnrMeter).
    const double p = std::norm(z);
    m2_ += kMomentsPerSample * (p - m2_);
    m4_ += kMomentsPerSample * (p * p - m4_);
    weight_ += kMomentsPerSample * (1.0 - weight_);  // the share of the averages filled so far
    if (++since_noise_ >= kNoiseEvery) {  // it changes slowly: worked out now and then
      since_noise_ = 0;
      const double m2 = m2_ / weight_, m4 = m4_ / weight_;
      noise_ = std::max(0.0, m2 - std::sqrt(std::max(0.0, 2 * m2 * m2 - m4)));
    }
    const double noise = noise_;
    float hz;
    if (smoothing_ == 1) {
      hz = static_cast<float>(HzOfLag(std::complex<double>(lag) - noise * noise_lag_));
    } else {
      std::complex<float>& slot = history_[history_at_];
      lag_sum_ += std::complex<double>(lag) - std::complex<double>(slot);
      slot = lag;
      if (++history_at_ == history_.size()) history_at_ = 0;
      if (++since_resum_ == kResumEvery) {
        since_resum_ = 0;
        lag_sum_ = {};
        for (const auto& v : history_) lag_sum_ += std::complex<double>(v);
      }
      hz = static_cast<float>(HzOfLag(lag_sum_ - (smoothing_ * noise) * noise_lag_));
    }
    o[i] = {z, lag, hz};
  }
}

// AddState names every member that holds state: a member added changes this size, and belongs in
// AddState (or, as scratch, in a word there) before the size is brought up to date.
static_assert(sizeof(FrontEnd) == 800);

double SnrMeter::NoisePower() const {
  if (n_ == 0) return 0;
  const double m2 = m2_ / static_cast<double>(n_), m4 = m4_ / static_cast<double>(n_);
  return std::max(0.0, m2 - std::sqrt(std::max(0.0, 2 * m2 * m2 - m4)));
}

std::optional<double> SnrMeter::SnrDb() const {
  if (n_ == 0) return std::nullopt;
  const double m2 = m2_ / static_cast<double>(n_), m4 = m4_ / static_cast<double>(n_);
  const double s = std::sqrt(std::max(0.0, 2 * m2 * m2 - m4));
  const double noise = std::max(m2 - s, 1e-12 * m2 + 1e-30);
  return 10.0 * std::log10(std::max(s, 1e-30) / noise * noise_bandwidth_hz_ / 3000.0);
}

}  // namespace morvik::decode
