#include "platform/dsp/low_pass.h"

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cmath>

namespace morvik {

std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db) {
  const unsigned taps = estimate_req_filter_len(static_cast<float>(transition_hz / sample_rate), stopband_db);
  return LowPassTapsOfLength(taps | 1, sample_rate, cutoff_hz, stopband_db);  // odd: a whole-sample delay
}

// liquid_firdes_kaiser's taps, value for value, with its Kaiser window's Bessel function taken
// once for the window's constant and once for each mirrored pair of taps instead of twice for
// every tap (the series behind it costs a millisecond of start-up at 48 kHz).
std::vector<float> KaiserLowPass(std::size_t length, float cutoff, float stopband_db) {
  std::vector<float> h(length);
  if (length < 3) {
    liquid_firdes_kaiser(static_cast<unsigned>(length), cutoff, stopband_db, 0.0f, h.data());
    return h;
  }
  const float beta = kaiser_beta_As(stopband_db);
  const float edge = liquid_besseli0f(beta);
  const float span = static_cast<float>(length - 1), half = span * 0.5f, twice_cutoff = cutoff + cutoff;
  std::vector<float> window(length);
  for (std::size_t i = 0; i <= (length - 1) / 2; ++i) {
    const float t = static_cast<float>(i) - half;
    const float r = (t + t) / span;
    window[i] = window[length - 1 - i] = liquid_besseli0f(beta * std::sqrt(1.0f - r * r)) / edge;
  }
  for (std::size_t i = 0; i < length; ++i)
    h[i] = window[i] * sincf((static_cast<float>(i) - half + 0.0f) * twice_cutoff);
  return h;
}

std::vector<float> LowPassTapsOfLength(std::size_t length, double sample_rate, double cutoff_hz, float stopband_db) {
  std::vector<float> h = KaiserLowPass(length, static_cast<float>(cutoff_hz / sample_rate), stopband_db);
  float sum = 0.0f;
  for (float c : h) sum += c;
  for (float& c : h) c /= sum;
  return h;
}

}  // namespace morvik
