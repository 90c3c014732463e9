#include "decode/band_resampler.h"

#include <cmath>

namespace morvik::decode {
namespace {

constexpr int kNormaliseEvery = 1024;  // phasors back to unit length this often

// Written out: the library's complex product checks for infinities on every call.
inline std::complex<float> Times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

BandResampler::BandResampler(double in_rate, double out_rate, double centre_hz)
    : step_(in_rate / out_rate),
      down_step_(std::polar(1.0f, static_cast<float>(-2 * M_PI * centre_hz / in_rate))),
      up_step_(std::polar(1.0f, static_cast<float>(2 * M_PI * centre_hz / out_rate))) {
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
    window_[0] = window_[1], window_[1] = window_[2], window_[2] = window_[3];
    window_[3] = Times(in[i], down_);
    down_ = Times(down_, down_step_);
    ++in_count_;
    if (++since_normalise_ == kNormaliseEvery) {
      since_normalise_ = 0;
      down_ /= std::abs(down_);
      up_ /= std::abs(up_);
    }
    // Outputs between the window's middle two samples (input indices in_count_ - 3 and - 2).
    for (;;) {
      const double at = static_cast<double>(out_count_) * step_;  // input index of the next output
      const double mu = at - static_cast<double>(in_count_ - 3);
      if (mu >= 1.0) break;
      if (mu < 0.0) {  // before the first window filled
        ++out_count_;
        continue;
      }
      // Cubic Lagrange weights for points at -1, 0, 1, 2.
      const float m = static_cast<float>(mu);
      const float w0 = -m * (m - 1) * (m - 2) / 6, w1 = (m + 1) * (m - 1) * (m - 2) / 2;
      const float w2 = -(m + 1) * m * (m - 2) / 2, w3 = (m + 1) * m * (m - 1) / 6;
      const std::complex<float> y = w0 * window_[0] + w1 * window_[1] + w2 * window_[2] + w3 * window_[3];
      out.push_back(Times(y, up_));
      up_ = Times(up_, up_step_);
      ++out_count_;
    }
  }
}

}  // namespace morvik::decode
