// Recordings and scores for the SSTV comparison with the peer decoder (scripts/sstv-peer-bench.sh):
//
//   sstv_peer_bench conditions                       the condition names, one a line
//   sstv_peer_bench record MODE CONDITION SEED OUT.wav SENT.png
//        the mode's picture (the colour test card; for the B/W modes a page of text) through the
//        condition at 48 kHz, with a second of silence before it and ten after (the peer saves
//        nothing when the file ends at the last line); SENT.png is what the mode carries of it
//   sstv_peer_bench score MODE SENT.png DECODED.png [FROM]
//        the decode against the sent picture at the shift (up to 24 pixels across, 12 lines) with
//        the least error: `flat` the mean absolute RGB error (of 255) on the test card's flat
//        areas (the text page: over the whole page), `error` that over the picture (4 pixels
//        at each edge left out, where the peer draws a few columns of wrong colour), `ssim` the
//        structural similarity of the luminance (11 x 11 Gaussian windows), `saturated` the share
//        (%) of the pixels sent without colour that came out in saturated colour, `corr` the
//        correlation of the two luminances blurred over a few pixels (a grainy picture's scene);
//        FROM (0..1): only the rows from that share of the picture down are scored (a recording
//        entered partway)
//
// A condition: `clean`; `white N` (white noise at N dB in 3 kHz); `moderate N`, `poor N`,
// `flutter N` (two-path fading, 1 ms / 0.5 Hz, 2 ms / 1 Hz, 0.5 ms / 10 Hz, with noise at N dB);
// `crashes N` (static crashes 3 a second, 12 dB over the signal, noise at N dB); `carrier N`
// (moderate fading, a carrier 10 dB under the signal at 800, 1100 or 2100 Hz by the seed, noise
// at N dB); `offset N` (moderate fading, tuned 45 Hz high, the sound card 400 ppm fast, noise at
// N dB); `fm` (an FM satellite path near its threshold: 9 dB carrier to noise, the carrier
// dipping up to 8 dB); `late` (clean, the recording starting 40 % into the picture).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture_scores.h"
#include "platform/screen/display.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/colour_test_card.h"
#include "support/rgb_image_file.h"
#include "support/sstv_colour_signal.h"

namespace {

using namespace morvik::test;

constexpr int kRate = 48000;
constexpr double kLeadSeconds = 1.0, kTailSeconds = 10.0;
constexpr int kEdge = 4;
int first_row = 0;  // rows above it are not scored
constexpr int kShiftX = 24, kShiftY = 12;
constexpr int kSaturated = 128;   // max - min of R, G, B at least this: saturated colour
constexpr int kColourless = 32;   // in the sent picture, at most this: no colour

const std::vector<std::string> kConditions = {
    "clean",     "white 10",   "white 5",   "white 3",   "white 0",   "white -3",   "moderate 15", "moderate 10", "poor 15",
    "poor 10",   "flutter 15", "crashes 10", "carrier 15", "offset 12", "fm",          "late"};

int Usage() {
  std::fprintf(stderr,
               "usage: sstv_peer_bench conditions | record MODE CONDITION SEED OUT.wav SENT.png |\n"
               "       score MODE SENT.png DECODED.png [FROM]\n");
  return 2;
}

// Lines of text in the display's 8 x 8 font, black on white, filling the picture.
RgbImage TextPage(int width, int height) {
  RgbImage page(width, height);
  std::fill(page.rgb.begin(), page.rgb.end(), 255);
  const char* lines[] = {"CQ CQ DE", "MORVIK 73", "RST 595", "QTH JO62", "12345678", "ABCDEFGH", "IJKLMNOP",
                         "QRSTUVWX", "YZ.,/?-+", "abcdefgh", "ijklmnop", "qrstuvwx"};
  int y0 = 2;
  for (const char* text : lines) {
    if (y0 + 8 > height) break;
    morvik::Display d;
    d.SetMode(morvik::DisplayMode::kSstv320x200);
    d.Print(text);
    const int x0 = 4;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8 * static_cast<int>(std::string(text).size()); ++x)
        if (d.GetPixel(x, y) && x0 + x < width) {
          std::uint8_t* p = page.At(x0 + x, y0 + y);
          p[0] = p[1] = p[2] = 0;
        }
    y0 += 10;
  }
  return page;
}

bool Grey(ColourMode mode) { return ColourModeOf(mode).family == ColourFamily::kRobotBw; }

RgbImage Picture(ColourMode mode) {
  const ColourModeInfo& info = ColourModeOf(mode);
  return Grey(mode) ? TextPage(info.width, info.height) : MakeColourTestCard(mode).picture;
}

std::vector<float> Condition(const std::vector<float>& clean, const std::string& name, unsigned seed) {
  const auto space = name.find(' ');
  const std::string kind = name.substr(0, space);
  const double snr = space == std::string::npos ? 0.0 : std::atof(name.c_str() + space + 1);
  const double power = SignalPower(clean, kRate);
  std::vector<float> s = clean;
  if (kind == "clean" || kind == "late") return s;
  if (kind == "fm") return ThroughFmPath(s, kRate, {.cnr_db = 9, .fade_db = 8, .fades_per_second = 0.3}, seed);
  if (kind == "moderate" || kind == "carrier" || kind == "offset") s = ThroughHfPaths(s, kRate, kItuModerate, seed + 1);
  if (kind == "poor") s = ThroughHfPaths(s, kRate, kItuPoor, seed + 1);
  if (kind == "flutter") s = ThroughHfPaths(s, kRate, {.delay_ms = 0.5, .doppler_spread_hz = 10.0}, seed + 1);
  if (kind == "offset") s = WithClockError(Shifted(s, kRate, 45.0), 400.0);
  if (kind == "carrier") AddCarrier(s, kRate, power, (const double[]){800.0, 1100.0, 2100.0}[seed % 3], -10.0);
  AddWhiteNoise(s, kRate, snr, power, seed);
  if (kind == "crashes") AddStaticCrashes(s, kRate, power, 3.0, 12.0, seed + 2);
  return s;
}

int Record(const std::string& mode_name, const std::string& condition, unsigned seed, const std::string& wav,
           const std::string& sent_png) {
  const auto mode = ColourModeNamed(mode_name);
  if (!mode || std::find(kConditions.begin(), kConditions.end(), condition) == kConditions.end()) return Usage();
  const RgbImage picture = Picture(*mode);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.lead_in_seconds = kLeadSeconds;
  o.tail_seconds = kTailSeconds;
  if (condition == "late") o.start_fraction = 0.4;
  const ColourSignal signal = MakeColourSignal(*mode, picture, o);
  if (!WriteWav(wav, Condition(signal.samples, condition, seed), kRate)) return 1;
  return WritePngImage(sent_png, CarriedBy(*mode, picture)) ? 0 : 1;
}

std::vector<double> Luminance(const RgbImage& p) {
  std::vector<double> y(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] = 0.299 * p.rgb[3 * i] + 0.587 * p.rgb[3 * i + 1] + 0.114 * p.rgb[3 * i + 2];
  return y;
}

// The decode at the sent picture's size (nearest pixel) moved by (dx, dy), edges repeated.
RgbImage Placed(const RgbImage& sent, const RgbImage& dec, int dx, int dy) {
  RgbImage out(sent.width, sent.height);
  for (int y = 0; y < sent.height; ++y)
    for (int x = 0; x < sent.width; ++x) {
      const int sx = std::clamp((x + dx) * dec.width / sent.width, 0, dec.width - 1);
      const int sy = std::clamp((y + dy) * dec.height / sent.height, 0, dec.height - 1);
      std::copy(dec.At(sx, sy), dec.At(sx, sy) + 3, out.At(x, y));
    }
  return out;
}

double MeanError(const RgbImage& a, const RgbImage& b, int step) {
  double sum = 0;
  long n = 0;
  for (int y = std::max(kEdge, first_row); y < a.height - kEdge; y += step)
    for (int x = kEdge; x < a.width - kEdge; x += step)
      for (int c = 0; c < 3; ++c) sum += std::abs(a.At(x, y)[c] - b.At(x, y)[c]), ++n;
  return n ? sum / n : 0.0;
}

// Mean SSIM of the luminance over the picture's inside: local means, variances and covariance
// in 11 x 11 Gaussian windows (sigma 1.5), the usual constants for 8-bit values.
double Ssim(const RgbImage& sent, const RgbImage& dec) {
  const int w = sent.width, h = sent.height;
  const std::vector<double> a = Luminance(sent), b = Luminance(dec);
  constexpr int kHalf = 5;
  double g[2 * kHalf + 1], gs = 0;
  for (int k = -kHalf; k <= kHalf; ++k) gs += g[k + kHalf] = std::exp(-k * k / (2 * 1.5 * 1.5));
  for (double& v : g) v /= gs;
  auto blur = [&](const std::vector<double>& in) {
    std::vector<double> t(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -kHalf; k <= kHalf; ++k) s += g[k + kHalf] * in[static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
        t[static_cast<std::size_t>(y) * w + x] = s;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -kHalf; k <= kHalf; ++k) s += g[k + kHalf] * t[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
        out[static_cast<std::size_t>(y) * w + x] = s;
      }
    return out;
  };
  std::vector<double> aa(a.size()), bb(a.size()), ab(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) aa[i] = a[i] * a[i], bb[i] = b[i] * b[i], ab[i] = a[i] * b[i];
  const auto ma = blur(a), mb = blur(b), saa = blur(aa), sbb = blur(bb), sab = blur(ab);
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  long n = 0;
  for (int y = std::max(kEdge, first_row) + kHalf; y < h - kEdge - kHalf; ++y)
    for (int x = kEdge + kHalf; x < w - kEdge - kHalf; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const double va = saa[i] - ma[i] * ma[i], vb = sbb[i] - mb[i] * mb[i], cov = sab[i] - ma[i] * mb[i];
      sum += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) / ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
      ++n;
    }
  return n ? sum / n : 0.0;
}

int Chroma(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

int Score(const std::string& mode_name, const std::string& sent_path, const std::string& decoded_path, double from) {
  const auto mode = ColourModeNamed(mode_name);
  const auto sent = ReadPngImage(sent_path);
  if (!sent || !mode) return Usage();
  first_row = static_cast<int>(std::ceil(from * sent->height));
  const auto dec = ReadPngImage(decoded_path);
  if (!dec) {
    std::printf("missing\n");
    return 1;
  }
  // The shift: coarsely on every fourth pixel, then the best one's neighbours on all; each pixel
  // of shift must gain 0.02 (of shifts that score alike, the smallest).
  double best_cost = 1e9;
  int bx = 0, by = 0;
  for (int dy = -kShiftY; dy <= kShiftY; ++dy)
    for (int dx = -kShiftX; dx <= kShiftX; ++dx) {
      const double cost = MeanError(*sent, Placed(*sent, *dec, dx, dy), 4) + 0.02 * (std::abs(dx) + std::abs(dy));
      if (cost < best_cost) best_cost = cost, bx = dx, by = dy;
    }
  const int cx = bx, cy = by;
  best_cost = 1e9;
  for (int dy = cy - 2; dy <= cy + 2; ++dy)
    for (int dx = cx - 2; dx <= cx + 2; ++dx) {
      const double cost = MeanError(*sent, Placed(*sent, *dec, dx, dy), 1) + 0.02 * (std::abs(dx) + std::abs(dy));
      if (cost < best_cost) best_cost = cost, bx = dx, by = dy;
    }
  const RgbImage placed = Placed(*sent, *dec, bx, by);
  long colourless = 0, saturated = 0;
  for (int y = std::max(kEdge, first_row); y < sent->height - kEdge; ++y)
    for (int x = kEdge; x < sent->width - kEdge; ++x)
      if (Chroma(sent->At(x, y)) <= kColourless) ++colourless, saturated += Chroma(placed.At(x, y)) >= kSaturated;
  const double whole = MeanError(*sent, placed, 1);
  const double flat = Grey(*mode) ? whole
                                  : ScoreFlatAreas(*sent, placed, MakeColourTestCard(sent->width, sent->height).areas,
                                                   {.first_row = first_row}).mean_error;
  std::printf("size=%dx%d flat=%.1f error=%.1f ssim=%.3f saturated=%.2f shift=%+d,%+d corr=%.3f\n", dec->width, dec->height, flat,
              whole, Ssim(*sent, placed),
              colourless ? 100.0 * saturated / colourless : 0.0, bx, by,
              morvik::bench::BlurredCorrelation(morvik::bench::Luminance(sent->rgb), morvik::bench::Luminance(placed.rgb),
                                                sent->width, sent->height));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && a[0] == "conditions") {
    for (const auto& c : kConditions) std::printf("%s\n", c.c_str());
    return 0;
  }
  if (a.size() == 6 && a[0] == "record")
    return Record(a[1], a[2], static_cast<unsigned>(std::atoi(a[3].c_str())), a[4], a[5]);
  if ((a.size() == 4 || a.size() == 5) && a[0] == "score")
    return Score(a[1], a[2], a[3], a.size() == 5 ? std::atof(a[4].c_str()) : 0.0);
  return Usage();
}
