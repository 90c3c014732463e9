#include "decode/sstv_pixels.h"

#include <algorithm>
#include <cmath>

#include "modes/sstv_modes.h"

namespace morvik::decode {
namespace {

// The window the noise asks for: 0.9 ms at 20 dB in 3 kHz, 1.6 ms at 10 dB, 2.1 ms at 5 dB.
constexpr double kWindowAt20DbMs = 0.9;
constexpr double kDbPerDecade = 40.0;
constexpr double kLongestWindowMs = 3.0;
constexpr double kColourDifferenceFactor = 1.4;

}  // namespace

void SampleScan(const SampleStore& store, ScanPlace scan, double window, HzCorrection hz,
                std::span<std::uint8_t> out) {
  const double n = static_cast<double>(out.size());
  const double pixel = scan.length / n;
  const double half = std::max(0.25, window / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = scan.start + (static_cast<double>(i) + 0.5) * pixel;
    double v = 0;
    if (store.Holds(c - half, c + half))
      v = ((store.HzOver(c - half, c + half, hz.noise_lag) - hz.offset_hz) * hz.scale - hz.black_hz) * 255.0 /
          (hz.white_hz - hz.black_hz);
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  }
}

double PixelWindowMs(double pixel_ms, double snr_db, bool colour_differences) {
  double noise = kWindowAt20DbMs * std::pow(10.0, (20.0 - snr_db) / kDbPerDecade);
  if (colour_differences) noise *= kColourDifferenceFactor;
  return std::max(pixel_ms, std::min(noise, kLongestWindowMs));
}

}  // namespace morvik::decode
