#pragma once
// The Kaiser window of the band resampler's interpolator, by phase and tap. It depends on
// nothing but those, so the build works it out once (tools/make_resampler_window.cpp) into a
// table the program carries: the library's Bessel function costs 2 us a call, 25 ms a recording.
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cmath>

namespace morvik::decode {

constexpr int kBandResamplerTaps = 12, kBandResamplerPhases = 1024;
constexpr float kBandResamplerKaiserBeta = 6.0f;

// The interpolator's instant relative to tap k at phase p (p / kBandResamplerPhases past input
// kBandResamplerTaps / 2 - 1 of the window).
inline double BandResamplerTapTime(int p, int k) {
  const double mu = static_cast<double>(p) / kBandResamplerPhases;
  return k - (kBandResamplerTaps / 2 - 1) - mu;
}

// The window's weight of tap k at phase p, worked out with the library.
inline float ComputeBandResamplerWindow(int p, int k) {
  const double r = BandResamplerTapTime(p, k) / (kBandResamplerTaps / 2.0);
  return std::abs(r) < 1 ? liquid_besseli0f(static_cast<float>(kBandResamplerKaiserBeta * std::sqrt(1 - r * r))) /
                               liquid_besseli0f(kBandResamplerKaiserBeta)
                         : 0.0f;
}

// The build's table: kBandResamplerPhases x kBandResamplerTaps weights, phase after phase.
extern const float kBandResamplerWindow[kBandResamplerPhases * kBandResamplerTaps];

}  // namespace morvik::decode
