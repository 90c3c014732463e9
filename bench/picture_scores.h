#pragma once
// Scores of a decoded picture's luminance against the sent one's, both the same size: the
// structural similarity (SSIM, 11 x 11 Gaussian windows of sigma 1.5, the usual constants for
// 8-bit values) and the correlation of the two luminances blurred over a few pixels (a Gaussian
// of sigma 2), which judges a grainy picture as a person reads it: the scene, not the grain.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvik::bench {

// 0.299 R + 0.587 G + 0.114 B of each pixel of interleaved RGB.
inline std::vector<double> Luminance(const std::vector<std::uint8_t>& rgb) {
  std::vector<double> y(rgb.size() / 3);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
  return y;
}

// A separable Gaussian blur of a w x h plane, edges repeated.
inline std::vector<double> Blurred(const std::vector<double>& in, int w, int h, double sigma) {
  const int half = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> g(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int k = -half; k <= half; ++k) sum += g[static_cast<std::size_t>(k + half)] = std::exp(-k * k / (2 * sigma * sigma));
  for (double& v : g) v /= sum;
  std::vector<double> t(in.size()), out(in.size());
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int k = -half; k <= half; ++k) s += g[static_cast<std::size_t>(k + half)] * in[at(std::clamp(x + k, 0, w - 1), y)];
      t[at(x, y)] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int k = -half; k <= half; ++k) s += g[static_cast<std::size_t>(k + half)] * t[at(x, std::clamp(y + k, 0, h - 1))];
      out[at(x, y)] = s;
    }
  return out;
}

// Mean SSIM of two w x h luminance planes, `edge` pixels at each side left out.
inline double Ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h, int edge = 4) {
  std::vector<double> aa(a.size()), bb(a.size()), ab(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) aa[i] = a[i] * a[i], bb[i] = b[i] * b[i], ab[i] = a[i] * b[i];
  const auto ma = Blurred(a, w, h, 1.5), mb = Blurred(b, w, h, 1.5), saa = Blurred(aa, w, h, 1.5),
             sbb = Blurred(bb, w, h, 1.5), sab = Blurred(ab, w, h, 1.5);
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  long n = 0;
  for (int y = edge; y < h - edge; ++y)
    for (int x = edge; x < w - edge; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i], cov = sab[i] - ma[i] * mb[i];
      sum += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) / ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
      ++n;
    }
  return n ? sum / static_cast<double>(n) : 0.0;
}

// The correlation coefficient of the two planes after a Gaussian blur of `sigma` pixels.
inline double BlurredCorrelation(const std::vector<double>& a, const std::vector<double>& b, int w, int h, double sigma = 2.0) {
  const auto x = Blurred(a, w, h, sigma), y = Blurred(b, w, h, sigma);
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= static_cast<double>(x.size()), my /= static_cast<double>(y.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx), syy += (y[i] - my) * (y[i] - my);
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

}  // namespace morvik::bench
