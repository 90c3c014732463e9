#include "decode/sstv_pixels.h"

#include <algorithm>
#include <cmath>

#include "modes/sstv_modes.h"

namespace morvik::decode {

void SampleScan(const SampleStore& store, ScanPlace scan, double smoothing, double offset_hz,
                std::span<std::uint8_t> out) {
  const double n = static_cast<double>(out.size());
  const double pixel = scan.length / n;
  const double half = std::max(0.5, pixel * smoothing) / 2;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = scan.start + (static_cast<double>(i) + 0.5) * pixel;
    double v = 0;
    if (store.Holds(c - half, c + half)) v = modes::ValueOfHz(store.HzOver(c - half, c + half) - offset_hz);
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  }
}

double SmoothingForSnr(double snr_db) {
  constexpr double kCleanDb = 20.0, kNoisyDb = 5.0, kWidest = 2.0;
  const double f = std::clamp((kCleanDb - snr_db) / (kCleanDb - kNoisyDb), 0.0, 1.0);
  return 1.0 + f * (kWidest - 1.0);
}

}  // namespace morvik::decode
