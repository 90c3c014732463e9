#include "decode/band_resampler.h"

#include <cmath>

#include <liquid/liquid.h>

namespace morvik::decode {
namespace {

constexpr int kNormaliseEvery = 1024;  // phasors back to unit length this often
constexpr double kCutoffHz = 2400.0;   // the interpolator's -6 dB point, well above the band's +-1000 Hz
constexpr float kKaiserBeta = 6.0f;

// Written out: the library's complex product checks for infinities on every call.
inline std::complex<float> Times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

BandResampler::BandResampler(double in_rate, double out_rate, double centre_hz)
    : step_(in_rate / out_rate),
      table_(static_cast<std::size_t>(kPhases * kTaps)),
      down_step_(std::polar(1.0f, static_cast<float>(-2 * M_PI * centre_hz / in_rate))),
      up_step_(std::polar(1.0f, static_cast<float>(2 * M_PI * centre_hz / out_rate))) {
  // Phase p interpolates at mu = p / kPhases past input kTaps/2 - 1 of the window.
  const double fc = std::min(kCutoffHz / in_rate, 0.45);
  for (int p = 0; p < kPhases; ++p) {
    const double mu = static_cast<double>(p) / kPhases;
    double sum = 0;
    float* w = &table_[static_cast<std::size_t>(p * kTaps)];
    for (int k = 0; k < kTaps; ++k) {
      const double t = k - (kTaps / 2 - 1) - mu;  // from the interpolated instant
      const double x = 2 * fc * t;
      const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      const double r = t / (kTaps / 2.0);
      const double win = std::abs(r) < 1 ? liquid_besseli0f(static_cast<float>(kKaiserBeta * std::sqrt(1 - r * r))) /
                                               liquid_besseli0f(kKaiserBeta)
                                         : 0.0;
      w[k] = static_cast<float>(sinc * win);
      sum += w[k];
    }
    for (int k = 0; k < kTaps; ++k) w[k] = static_cast<float>(w[k] / sum);
  }
  Reset();
}

void BandResampler::Reset() {
  down_ = up_ = 1.0f;
  for (auto& w : window_) w = {};
  in_count_ = out_count_ = 0;
  since_normalise_ = 0;
}

void BandResampler::Process(const std::complex<float>* in, std::size_t count, std::vector<std::complex<float>>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    for (int k = 0; k + 1 < kTaps; ++k) window_[k] = window_[k + 1];
    window_[kTaps - 1] = Times(in[i], down_);
    down_ = Times(down_, down_step_);
    ++in_count_;
    if (++since_normalise_ == kNormaliseEvery) {
      since_normalise_ = 0;
      down_ /= std::abs(down_);
      up_ /= std::abs(up_);
    }
    // Outputs between window samples kTaps/2 - 1 and kTaps/2 (input indices in_count_ - 5, - 4).
    const std::int64_t base = in_count_ - kTaps / 2 - 1;
    for (;;) {
      const double at = static_cast<double>(out_count_) * step_;  // input index of the next output
      const double mu = at - static_cast<double>(base);
      if (mu >= 1.0) break;
      if (mu < 0.0) {  // before the window filled
        ++out_count_;
        continue;
      }
      const int p = std::min(kPhases - 1, static_cast<int>(mu * kPhases + 0.5));
      const float* w = &table_[static_cast<std::size_t>(p * kTaps)];
      float re = 0, im = 0;
      for (int k = 0; k < kTaps; ++k) re += w[k] * window_[k].real(), im += w[k] * window_[k].imag();
      out.push_back(Times({re, im}, up_));
      up_ = Times(up_, up_step_);
      ++out_count_;
    }
  }
}

}  // namespace morvik::decode
