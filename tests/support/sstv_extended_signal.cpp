/*
 * Builds test recordings by driving one tone synthesiser along an absolute time line in seconds. A
 * table row gives each mode's header code, family and timings, and the builder sends from it the
 * lead-in silence, the header if wanted, the picture lines, an optional ID and the tail. Tones are
 * given by the time they end, and each line's start is worked out afresh from the picture's start,
 * so rounding does not pile up over a picture.
 */
#include "support/sstv_extended_signal.h"

#include <algorithm>
#include <stdexcept>

#include "support/audio.h"
#include "support/sstv_tones.h"

namespace morvik::test {
namespace {

using namespace sstv_tones;
constexpr double kMs = 1e-3;
constexpr double kNarrowSyncHz = 1900, kNarrowBlackHz = 2044, kNarrowWhiteHz = 2300;
constexpr double kFskOneHz = 1900, kFskZeroHz = 2100, kFskBitSeconds = 0.022;

// The line time must equal the sum of what the family's branch sends, since line starts are
// computed from it. For mp73 that is 9 + 1 + 4 x 140 = 570 ms, for mr73 9 + 1 + 138 + 2 x 69 + 3 x
// 0.1 = 286.3 ms.
const std::vector<ExtendedModeInfo> kModes = {
    {"mp73", 0x2523, false, 'P', 320, 256, 140, 570},     {"mp115", 0x2923, false, 'P', 320, 256, 223, 902},
    {"mp140", 0x2A23, false, 'P', 320, 256, 270, 1090},   {"mp175", 0x2C23, false, 'P', 320, 256, 340, 1370},
    {"mr73", 0x4523, false, 'R', 320, 256, 138, 286.3},   {"mr90", 0x4623, false, 'R', 320, 256, 171, 352.3},
    {"mr115", 0x4923, false, 'R', 320, 256, 220, 450.3},  {"mr140", 0x4A23, false, 'R', 320, 256, 269, 548.3},
    {"mr175", 0x4C23, false, 'R', 320, 256, 337, 684.3},  {"ml180", 0x8523, false, 'R', 640, 496, 176.5, 363.3},
    {"ml240", 0x8623, false, 'R', 640, 496, 236.5, 483.3}, {"ml280", 0x8923, false, 'R', 640, 496, 277.5, 565.3},
    {"ml320", 0x8A23, false, 'R', 640, 496, 317.5, 645.3}, {"mp73-n", 0x02, true, 'P', 320, 256, 140, 570},
    {"mp110-n", 0x04, true, 'P', 320, 256, 212, 858},     {"mp140-n", 0x05, true, 'P', 320, 256, 270, 1090},
    {"mc110-n", 0x14, true, 'C', 320, 256, 140, 428.5},   {"mc140-n", 0x15, true, 'C', 320, 256, 180, 548.5},
    {"mc180-n", 0x16, true, 'C', 320, 256, 232, 704.5},
};

// Keeps `t`, the end of the last tone; whoever drives the synthesiser directly must move `t` on as
// well.
struct Sender {
  ToneSynth& synth;
  double t;
  void Tone(double hz, double seconds) { synth.ToneUntil(hz, t += seconds); }
  void Symbol(int s) {
    // Only the low six bits go out, so 0x2A is sent as 0, 1, 0, 1, 0, 1.
    for (int b = 0; b < 6; ++b) Tone((s >> b) & 1 ? kFskOneHz : kFskZeroHz, kFskBitSeconds);
  }
};

}  // namespace

const std::vector<ExtendedModeInfo>& ExtendedModes() { return kModes; }

const ExtendedModeInfo& ExtendedModeNamed(const std::string& name) {
  for (const auto& m : kModes)
    if (name == m.name) return m;
  throw std::invalid_argument("no extended mode " + name);
}

// Characters must lie in 0x20..0x5F to fit a symbol: 'A' goes as 0x21. `bad_check` matters only
// with the lead-in, as the bare form sends no check symbol.
void AppendFskId(ToneSynth& synth, const std::string& call, FskIdForm form, bool narrow, bool bad_check) {
  Sender s{synth, synth.Seconds()};
  if (form == FskIdForm::kLeadIn) {
    s.Tone(narrow ? kFskOneHz : kBlackHz, 0.300);
    s.Tone(kFskZeroHz, 0.100);
    s.Tone(kFskOneHz, kFskBitSeconds);
  } else {
    s.Symbol(0x20);
  }
  s.Symbol(0x2A);
  int check = 0;
  for (char c : call) {
    s.Symbol(c - 0x20);
    check ^= c - 0x20;
  }
  s.Symbol(0x01);
  if (form == FskIdForm::kLeadIn) {
    // Flipping one bit guarantees a mismatch: "AB" gives 0x21 ^ 0x22 = 3, sent as 2.
    s.Symbol(bad_check ? check ^ 1 : check);
    s.Tone(kFskZeroHz, 0.100);
  }
}

ExtendedSignal MakeExtendedSignal(const std::string& mode, const RgbImage& pic, const ExtendedSignalOptions& o) {
  const ExtendedModeInfo& m = ExtendedModeNamed(mode);
  ToneSynth synth(o.sample_rate, o.amplitude);
  synth.SilenceUntil(o.lead_in_seconds);
  ExtendedSignal out;
  out.sample_rate = o.sample_rate;
  Sender s{synth, o.lead_in_seconds};
  // An override changes only the code announced; the picture keeps the timings of `mode`.
  const int code = o.code >= 0 ? o.code : m.code;
  if (o.header) {
    out.vis_start = s.t;
    if (m.narrow) {
      s.Tone(kFskOneHz, 0.300);
      s.Tone(kFskZeroHz, 0.100);
      s.Tone(kFskOneHz, kFskBitSeconds);
      for (int sym : {0x2D, 0x15, code, code ^ 0x15}) s.Symbol(sym);
    } else {
      s.Tone(kLeaderHz, kLeaderSeconds);
      s.Tone(kSyncHz, kBreakSeconds);
      s.Tone(kLeaderHz, kLeaderSeconds);
      s.Tone(kSyncHz, kVisBitSeconds);
      for (int b = 0; b < 16; ++b) s.Tone((code >> b) & 1 ? kVisOneHz : kVisZeroHz, kVisBitSeconds);
      s.Tone(kSyncHz, kVisBitSeconds);
    }
  }
  out.picture_start = s.t;
  const double sync_hz = m.narrow ? kNarrowSyncHz : kSyncHz, black = m.narrow ? kNarrowBlackHz : kBlackHz;
  const double white = m.narrow ? kNarrowWhiteHz : kWhiteHz;
  const auto hz_of = [&](double v) { return black + std::clamp(v, 0.0, 255.0) * (white - black) / 255; };
  const auto source = [&](int x, int width, int row) {
    // Samples at pixel centres, so a 160-wide picture sent at 320 shows each column twice.
    const int sx = std::min(pic.width - 1, static_cast<int>((2LL * x + 1) * pic.width / (2LL * width)));
    const int sy = std::min(pic.height - 1, static_cast<int>((2LL * row + 1) * pic.height / (2LL * m.height)));
    return pic.At(sx, sy);
  };
  // Component c (0 Y, 1 R-Y, 2 B-Y) at x of `row`, averaged over `rows` rows.
  const auto ycc = [&](int c, int x, int row, int rows) {
    double sum = 0;
    for (int k = 0; k < rows; ++k) sum += ToYCrCb(source(x, m.width, std::min(row + k, m.height - 1)), o.matrix)[c];
    return sum / rows;
  };
  // Returns the last pixel's frequency, which the 'R' family holds for another 0.1 ms. The scan
  // runs as the argument of Tone, so `t` already stands at its end when the hold is added.
  const auto scan = [&](double ms, auto value_at) {
    const double start = s.t, seconds = ms * kMs;
    double last = 0;
    for (int x = 0; x < m.width; ++x) synth.ToneUntil(last = hz_of(value_at(x)), start + (x + 1) * seconds / m.width);
    s.t = start + seconds;
    return last;
  };
  const int all = m.family == 'P' ? m.height / 2 : m.height;
  const int syncs = o.syncs < 0 ? all : std::min(all, o.syncs);
  out.rows = syncs * (m.family == 'P' ? 2 : 1);
  for (int k = 0; k < syncs; ++k) {
    s.t = out.picture_start + k * m.line_ms * kMs;
    if (m.family == 'P') {
      const int row = 2 * k;
      s.Tone(sync_hz, 0.009);
      s.Tone(black, 0.001);
      scan(m.scan_ms, [&](int x) { return ycc(0, x, row, 1); });
      // Both rows of the pair share the mean of their colour differences; luminance is sent for
      // each row.
      scan(m.scan_ms, [&](int x) { return ycc(1, x, row, 2); });
      scan(m.scan_ms, [&](int x) { return ycc(2, x, row, 2); });
      scan(m.scan_ms, [&](int x) { return ycc(0, x, row + 1, 1); });
    } else if (m.family == 'R') {
      s.Tone(sync_hz, 0.009);
      s.Tone(black, 0.001);
      s.Tone(scan(m.scan_ms, [&](int x) { return ycc(0, x, k, 1); }), 0.0001);
      s.Tone(scan(m.scan_ms / 2, [&](int x) { return ycc(1, x, k, 1); }), 0.0001);
      s.Tone(scan(m.scan_ms / 2, [&](int x) { return ycc(2, x, k, 1); }), 0.0001);
    } else {
      s.Tone(sync_hz, 0.008);
      s.Tone(black, 0.0005);
      // Sends R, G and B directly, so the colour matrix has no effect here.
      for (int c = 0; c < 3; ++c) scan(m.scan_ms, [&](int x) { return double(source(x, m.width, k)[c]); });
    }
  }
  out.end = out.picture_start + syncs * m.line_ms * kMs;
  synth.ToneUntil(black, out.end);
  if (!o.fskid.empty()) AppendFskId(synth, o.fskid, o.fskid_form, m.narrow, o.fskid_bad_check);
  // Counts from the synthesiser's own time, because the ID advances a separate Sender and leaves
  // `s.t` at the picture's end.
  synth.SilenceUntil(synth.Seconds() + o.tail_seconds);
  out.samples = std::move(synth.Samples());
  return out;
}

}  // namespace morvik::test
