#include "platform/dsp/band_pass.h"

#include <cmath>

namespace morvik {

std::vector<std::vector<float>> BandPassTaps(const std::vector<float>& h, double sample_rate) {
  std::vector<float> re(h.size()), im(h.size());
  const double w = 2.0 * M_PI * kBandCentreHz / sample_rate;
  // The factor 2 restores the real tone's amplitude: its negative-frequency half is stopped.
  for (std::size_t k = 0; k < h.size(); ++k) {
    re[k] = static_cast<float>(2.0 * h[k] * std::cos(w * static_cast<double>(k)));
    im[k] = static_cast<float>(2.0 * h[k] * std::sin(w * static_cast<double>(k)));
  }
  return {re, im};
}

}  // namespace morvik
