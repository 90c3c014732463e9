// Pictures and recordings for the outside checks with peer programs (scripts/peer-check.sh), and
// the scores of what comes back:
//
//   peer_compare card MODE OUT.png            the colour test card at the mode's picture size
//   peer_compare chart IOC ROWS OUT.png       the radiofax test chart, IOC x pi pixels wide
//   peer_compare noise IN.wav SNR SEED OUT.wav  white noise at SNR dB in 3 kHz (16-bit WAV, same rate)
//   peer_compare score MODE DECODED.png       mean absolute RGB error (of 255) on the card's flat
//                                             areas, as placed and at the best shift
//   peer_compare corr SENT.png DECODED.png    chart correlation at the best alignment
//   peer_compare compare REF.png DECODED.png  two decodes of one recording: mean absolute RGB error
//                                             and luminance correlation at the best shift
//
// Scores go to standard output as `key=value` words, so the driver script can put them in a table.
// A decode that is missing or unreadable gives `missing` and status 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/channel.h"
#include "support/colour_test_card.h"
#include "support/fax_signal.h"
#include "support/rgb_image_file.h"
#include "support/sstv_colour_signal.h"

namespace {

using morvik::test::RgbImage;

int Usage() {
  std::fprintf(stderr,
               "usage: peer_compare card MODE OUT.png | chart IOC ROWS OUT.png | noise IN.wav SNR SEED OUT.wav |\n"
               "       score MODE DECODED.png | corr SENT.png DECODED.png | compare REF.png DECODED.png\n");
  return 2;
}

morvik::test::ColourMode ModeOrExit(const std::string& name) {
  const auto mode = morvik::test::ColourModeNamed(name);
  if (!mode) {
    std::fprintf(stderr, "peer_compare: unknown mode %s\n", name.c_str());
    std::exit(2);
  }
  return *mode;
}

// The picture moved by (dx, dy): pixel (x, y) of the result is (x + dx, y + dy) of the picture,
// the edges repeated.
RgbImage Shifted(const RgbImage& p, int dx, int dy) {
  RgbImage out(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    const int sy = std::clamp(y + dy, 0, p.height - 1);
    for (int x = 0; x < p.width; ++x) {
      const int sx = std::clamp(x + dx, 0, p.width - 1);
      std::copy(p.At(sx, sy), p.At(sx, sy) + 3, out.At(x, y));
    }
  }
  return out;
}

std::vector<double> Luminance(const RgbImage& p) {
  std::vector<double> y(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] = 0.299 * p.rgb[3 * i] + 0.587 * p.rgb[3 * i + 1] + 0.114 * p.rgb[3 * i + 2];
  return y;
}

// Pearson correlation of two equally long runs of values.
struct Pearson {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  long n = 0;
  void Add(double a, double b) { sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, ++n; }
  double Value() const {
    if (n < 2) return 0;
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n, c = sab - sa * sb / n;
    return va > 0 && vb > 0 ? c / std::sqrt(va * vb) : 0;
  }
};

int Card(const std::string& mode, const std::string& out) {
  const auto card = morvik::test::MakeColourTestCard(ModeOrExit(mode));
  return morvik::test::WritePngImage(out, card.picture) ? 0 : 1;
}

int Chart(int ioc, int rows, const std::string& out) {
  const auto chart = morvik::test::RadiofaxTestChart(morvik::test::RadiofaxWidth(ioc), rows);
  RgbImage p(chart.width, chart.height);
  for (std::size_t i = 0; i < chart.grey.size(); ++i) p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = chart.grey[i];
  return morvik::test::WritePngImage(out, p) ? 0 : 1;
}

int Noise(const std::string& in, double snr_db, unsigned seed, const std::string& out) {
  int rate = 0;
  auto samples = morvik::test::ReadAudio(in, rate);
  if (samples.empty()) {
    std::fprintf(stderr, "peer_compare: cannot read %s\n", in.c_str());
    return 1;
  }
  morvik::test::AddWhiteNoise(samples, rate, snr_db, seed);
  return morvik::test::WriteWav(out, samples, rate) ? 0 : 1;
}

// The card's score on a decode: as the decoder placed the picture, and at the shift (up to 24
// pixels across, 12 lines down or up) that scores best, which separates the colours from the
// placement.
int Score(const std::string& mode_name, const std::string& decoded_path) {
  const auto decoded = morvik::test::ReadPngImage(decoded_path);
  if (!decoded) {
    std::printf("missing\n");
    return 1;
  }
  const auto mode = ModeOrExit(mode_name);
  const auto card = morvik::test::MakeColourTestCard(decoded->width, decoded->height);
  const RgbImage sent = morvik::test::CarriedBy(mode, card.picture);
  const double placed = morvik::test::ScoreFlatAreas(sent, *decoded, card.areas).mean_error;
  double best = placed;
  int best_dx = 0, best_dy = 0;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -24; dx <= 24; ++dx) {
      const double e = morvik::test::ScoreFlatAreas(sent, Shifted(*decoded, dx, dy), card.areas).mean_error;
      if (e < best) best = e, best_dx = dx, best_dy = dy;
    }
  std::printf("size=%dx%d placed=%.1f best=%.1f shift=%+d,%+d\n", decoded->width, decoded->height, placed, best,
              best_dx, best_dy);
  return 0;
}

// Correlation of a received chart with the sent one. The decode is brought to the sent width,
// then the line start (a circular shift across) and the first row (the receiver may lose or add
// rows at the top) are searched: coarsely on every fourth column and row, then finely around the
// best. Rows outside the decode do not count.
int Corr(const std::string& sent_path, const std::string& decoded_path) {
  const auto sent_rgb = morvik::test::ReadPngImage(sent_path);
  const auto dec_rgb = morvik::test::ReadPngImage(decoded_path);
  if (!sent_rgb) return Usage();
  if (!dec_rgb) {
    std::printf("missing\n");
    return 1;
  }
  const int w = sent_rgb->width, h = sent_rgb->height, dh = dec_rgb->height;
  const auto sent = Luminance(*sent_rgb), dec_full = Luminance(*dec_rgb);
  std::vector<double> dec(static_cast<std::size_t>(w) * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < w; ++x)
      dec[static_cast<std::size_t>(y) * w + x] =
          dec_full[static_cast<std::size_t>(y) * dec_rgb->width + std::min(dec_rgb->width - 1, x * dec_rgb->width / w)];
  auto corr = [&](int sx, int dy, int step) {
    Pearson p;
    for (int y = 0; y < h; y += step) {
      const int yd = y + dy;
      if (yd < 0 || yd >= dh) continue;
      for (int x = 0; x < w; x += step)
        p.Add(sent[static_cast<std::size_t>(y) * w + x], dec[static_cast<std::size_t>(yd) * w + (x + sx) % w]);
    }
    return std::pair{p.Value(), p.n};
  };
  const int dy_lo = -h / 4, dy_hi = std::max(0, dh - h) + h / 4;
  double best = -2;
  int bx = 0, by = 0;
  for (int dy = dy_lo; dy <= dy_hi; dy += 2)
    for (int sx = 0; sx < w; sx += 4) {
      const double c = corr(sx, dy, 4).first;
      if (c > best) best = c, bx = sx, by = dy;
    }
  const int cx = bx, cy = by;
  long rows = 0;
  best = -2;
  for (int dy = cy - 3; dy <= cy + 3; ++dy)
    for (int sx = cx - 6; sx <= cx + 6; ++sx) {
      const auto [c, n] = corr((sx + w) % w, dy, 1);
      if (c > best) best = c, bx = (sx + w) % w, by = dy, rows = n / w;
    }
  const int shift = bx > w / 2 ? bx - w : bx;
  std::printf("size=%dx%d corr=%.3f shift=%+d px (%.1f %% of a line) rows_offset=%+d rows_scored=%ld\n",
              dec_rgb->width, dh, best, shift, 100.0 * shift / w, by, rows);
  return 0;
}

// Two decodes of one recording (ours or a peer's against a reference decode): the mean absolute
// RGB error over the whole picture and the luminance correlation, at the shift (up to 16 pixels
// across, 8 lines) where the error is least. The decode is compared at the reference's size.
int Compare(const std::string& ref_path, const std::string& decoded_path) {
  const auto ref = morvik::test::ReadPngImage(ref_path);
  const auto dec = morvik::test::ReadPngImage(decoded_path);
  if (!ref) return Usage();
  if (!dec) {
    std::printf("missing\n");
    return 1;
  }
  auto at = [&](int x, int y, int c) {
    const int sx = std::clamp(x * dec->width / ref->width, 0, dec->width - 1);
    const int sy = std::clamp(y * dec->height / ref->height, 0, dec->height - 1);
    return static_cast<double>(dec->At(sx, sy)[c]);
  };
  double best = 1e9, best_corr = 0;
  int bx = 0, by = 0;
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -16; dx <= 16; ++dx) {
      double sum = 0;
      long n = 0;
      Pearson p;
      for (int y = 8; y < ref->height - 8; ++y)
        for (int x = 16; x < ref->width - 16; ++x) {
          const std::uint8_t* r = ref->At(x, y);
          double ly_r = 0, ly_d = 0;
          for (int c = 0; c < 3; ++c) {
            const double d = at(x + dx, y + dy, c);
            sum += std::abs(d - r[c]);
            constexpr double kLuma[3] = {0.299, 0.587, 0.114};
            ly_r += kLuma[c] * r[c], ly_d += kLuma[c] * d;
          }
          p.Add(ly_r, ly_d);
          ++n;
        }
      const double e = sum / (3.0 * n);
      if (e < best) best = e, best_corr = p.Value(), bx = dx, by = dy;
    }
  std::printf("size=%dx%d mean_abs=%.1f luma_corr=%.3f shift=%+d,%+d\n", dec->width, dec->height, best, best_corr,
              bx, by);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "card") return Card(a[1], a[2]);
  if (a.size() == 4 && a[0] == "chart") return Chart(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()), a[3]);
  if (a.size() == 5 && a[0] == "noise")
    return Noise(a[1], std::atof(a[2].c_str()), static_cast<unsigned>(std::atoi(a[3].c_str())), a[4]);
  if (a.size() == 3 && a[0] == "score") return Score(a[1], a[2]);
  if (a.size() == 3 && a[0] == "corr") return Corr(a[1], a[2]);
  if (a.size() == 3 && a[0] == "compare") return Compare(a[1], a[2]);
  return Usage();
}
