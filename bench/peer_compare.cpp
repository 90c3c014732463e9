// Pictures and recordings for the outside checks with peer programs (scripts/peer-check.sh), and
// the scores of what comes back:
//
//   peer_compare card MODE OUT.png            the colour test card at the mode's picture size
//   peer_compare chart IOC ROWS OUT.png       the radiofax test chart, IOC x pi pixels wide
//   peer_compare noise IN.wav SNR SEED OUT.wav  white noise at SNR dB in 3 kHz (16-bit WAV, same rate)
//   peer_compare shift IN.wav HZ OUT.wav      every frequency moved by HZ (a receiver tuned off)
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
               "       shift IN.wav HZ OUT.wav |\n"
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

int Shift(const std::string& in, double hz, const std::string& out) {
  int rate = 0;
  const auto samples = morvik::test::ReadAudio(in, rate);
  if (samples.empty()) {
    std::fprintf(stderr, "peer_compare: cannot read %s\n", in.c_str());
    return 1;
  }
  return morvik::test::WriteWav(out, morvik::test::Shifted(samples, rate, hz), rate) ? 0 : 1;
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
  // Among shifts that score alike, the smallest: each pixel of shift must gain 0.02.
  double best = placed, best_cost = placed;
  int best_dx = 0, best_dy = 0;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -24; dx <= 24; ++dx) {
      const double e = morvik::test::ScoreFlatAreas(sent, Shifted(*decoded, dx, dy), card.areas).mean_error;
      const double cost = e + 0.02 * (std::abs(dx) + std::abs(dy));
      if (cost < best_cost) best_cost = cost, best = e, best_dx = dx, best_dy = dy;
    }
  std::printf("size=%dx%d placed=%.1f best=%.1f shift=%+d,%+d\n", decoded->width, decoded->height, placed, best,
              best_dx, best_dy);
  return 0;
}

// Correlation of a received chart with the sent one at the best alignment. The decode's pixels
// are taken as one stream and cut into lines of its width / `fold` (a receiver running at half
// the sender's line rate puts two lines in each of its rows: fold 2), brought to the sent width,
// and the line start (a circular shift across), the first row (a receiver may lose or add rows at
// the top) and a slant (a receiver whose line is a little longer or shorter than the sender's
// moves the line start a little each row) are searched.
struct ChartFit {
  double corr = -2;
  int shift = 0, row_offset = 0;
  double slant = 0;  // pixels of line-start movement a row
  long rows = 0;
};

class ChartAligner {
 public:
  ChartAligner(const RgbImage& sent, const RgbImage& decoded, int fold)
      : w_(sent.width), h_(sent.height), sent_(Luminance(sent)) {
    const auto stream = Luminance(decoded);
    const int dw = decoded.width / fold;
    dh_ = static_cast<int>(stream.size() / dw);
    dec_.resize(static_cast<std::size_t>(w_) * dh_);
    for (int y = 0; y < dh_; ++y)
      for (int x = 0; x < w_; ++x)
        dec_[static_cast<std::size_t>(y) * w_ + x] = stream[static_cast<std::size_t>(y) * dw + x * dw / w_];
  }

  std::pair<double, long> Corr(int sx, int dy, double slant, int step, int y0, int y1) const {
    Pearson p;
    for (int y = y0; y < y1; y += step) {
      const int yd = y + dy;
      if (yd < 0 || yd >= dh_) continue;
      const int row_shift = sx + static_cast<int>(std::lround(slant * (y - h_ / 2)));
      const int off = ((row_shift % w_) + w_) % w_;
      for (int x = 0; x < w_; x += step)
        p.Add(sent_[static_cast<std::size_t>(y) * w_ + x], dec_[static_cast<std::size_t>(yd) * w_ + (x + off) % w_]);
    }
    return {p.Value(), p.n};
  }

  // Coarsely (every eighth column and row, line starts four pixels apart), then around the best;
  // with `slant`, the slant from the line starts that fit the top and the bottom fifth best, then
  // refined with the line start and row around them.
  ChartFit Fit(bool slant) const {
    ChartFit f;
    auto take = [&](int sx, int dy, double k, int step) {
      const auto [c, n] = Corr(sx, dy, k, step, 0, h_);
      if (c > f.corr) f.corr = c, f.shift = (sx % w_ + w_) % w_, f.row_offset = dy, f.slant = k, f.rows = n / w_;
    };
    const int dy_lo = -h_ / 4, dy_hi = std::max(0, dh_ - h_) + h_ / 4;
    for (int dy = dy_lo; dy <= dy_hi; dy += 4)
      for (int sx = 0; sx < w_; sx += 4) take(sx, dy, 0, 8);
    ChartFit c = f;
    f.corr = -2;
    for (int dy = c.row_offset - 4; dy <= c.row_offset + 4; ++dy)
      for (int sx = c.shift - 4; sx <= c.shift + 4; ++sx) take(sx, dy, 0, 2);
    double k0 = 0;
    int centre = f.shift;
    if (slant) {
      auto band = [&](int y0, int y1) {
        double b = -2;
        int at = 0;
        for (int d = -60; d <= 60; ++d) {
          const double v = Corr(f.shift + d, f.row_offset, 0, 1, y0, y1).first;
          if (v > b) b = v, at = d;
        }
        return at;
      };
      const int top = band(0, h_ / 5), bottom = band(4 * h_ / 5, h_);
      k0 = (bottom - top) / (0.8 * h_);
      centre = f.shift + (top + bottom) / 2;
    }
    c = f;
    f.corr = -2;
    for (int i = slant ? -4 : 0; i <= (slant ? 4 : 0); ++i)
      for (int dy = c.row_offset - 2; dy <= c.row_offset + 2; ++dy)
        for (int sx = centre - 3; sx <= centre + 3; ++sx) take(sx, dy, k0 + 0.005 * i, 2);
    c = f;
    f.corr = -2;
    for (int dy = c.row_offset - 1; dy <= c.row_offset + 1; ++dy)
      for (int sx = c.shift - 2; sx <= c.shift + 2; ++sx) take(sx, dy, c.slant, 1);
    if (f.shift > w_ / 2) f.shift -= w_;
    return f;
  }

  int width() const { return w_; }

 private:
  int w_, h_, dh_ = 0;
  std::vector<double> sent_, dec_;
};

int Corr(const std::string& sent_path, const std::string& decoded_path) {
  const auto sent = morvik::test::ReadPngImage(sent_path);
  const auto decoded = morvik::test::ReadPngImage(decoded_path);
  if (!sent) return Usage();
  if (!decoded) {
    std::printf("missing\n");
    return 1;
  }
  // As received (no slant), in one and two lines a row; then the better fold with the slant free.
  ChartFit straight;
  int fold = 1;
  for (int f = 1; f <= 2; ++f) {
    const ChartFit fit = ChartAligner(*sent, *decoded, f).Fit(false);
    if (fit.corr > straight.corr + 0.05) straight = fit, fold = f;
  }
  const ChartAligner aligner(*sent, *decoded, fold);
  const ChartFit slanted = aligner.Fit(true);
  std::printf("size=%dx%d fold=%d corr=%.3f shift=%+d px (%.1f %% of a line) rows_offset=%+d rows_scored=%ld "
              "corr_deslanted=%.3f slant_ppm=%+.0f\n",
              decoded->width, decoded->height, fold, straight.corr, straight.shift,
              100.0 * straight.shift / aligner.width(), straight.row_offset, straight.rows, slanted.corr,
              1e6 * slanted.slant / aligner.width());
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
  // At that shift, each component's straight-line fit of the reference on the decode (the two
  // may differ in level conventions and in the tuning correction), and the error left after it.
  double fitted = 0, gain[3] = {}, offset[3] = {};
  long n = 0;
  for (int c = 0; c < 3; ++c) {
    double sd = 0, sr = 0, sdd = 0, sdr = 0;
    long m = 0;
    for (int y = 8; y < ref->height - 8; ++y)
      for (int x = 16; x < ref->width - 16; ++x) {
        const double d = at(x + bx, y + by, c), r = ref->At(x, y)[c];
        sd += d, sr += r, sdd += d * d, sdr += d * r, ++m;
      }
    const double var = sdd - sd * sd / m;
    gain[c] = var > 0 ? (sdr - sd * sr / m) / var : 0;
    offset[c] = (sr - gain[c] * sd) / m;
    for (int y = 8; y < ref->height - 8; ++y)
      for (int x = 16; x < ref->width - 16; ++x)
        fitted += std::abs(gain[c] * at(x + bx, y + by, c) + offset[c] - ref->At(x, y)[c]);
    n += m;
  }
  std::printf("size=%dx%d mean_abs=%.1f fitted_abs=%.1f luma_corr=%.3f shift=%+d,%+d gains=%.2f/%.2f/%.2f "
              "offsets=%+.0f/%+.0f/%+.0f\n",
              dec->width, dec->height, best, fitted / n, best_corr, bx, by, gain[0], gain[1], gain[2], offset[0],
              offset[1], offset[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "card") return Card(a[1], a[2]);
  if (a.size() == 4 && a[0] == "chart") return Chart(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()), a[3]);
  if (a.size() == 5 && a[0] == "noise")
    return Noise(a[1], std::atof(a[2].c_str()), static_cast<unsigned>(std::atoi(a[3].c_str())), a[4]);
  if (a.size() == 4 && a[0] == "shift") return Shift(a[1], std::atof(a[2].c_str()), a[3]);
  if (a.size() == 3 && a[0] == "score") return Score(a[1], a[2]);
  if (a.size() == 3 && a[0] == "corr") return Corr(a[1], a[2]);
  if (a.size() == 3 && a[0] == "compare") return Compare(a[1], a[2]);
  return Usage();
}
