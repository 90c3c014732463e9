#include "encode/sstv_encoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modes/mode_list.h"

namespace morvik::encode {
namespace {

using modes::Component;
using modes::SstvMode;

constexpr double kMs = 1e-3;

using modes::VisForm;

// FSK ID: a 1500 Hz lead-in (1900 Hz after a narrow mode), 2100 Hz, a 1900 Hz start bit; the
// symbols 0x2A, each character less 0x20, 0x01 and the XOR of the characters' symbols; a 2100 Hz
// tail.
constexpr double kFskIdLeadMs = 300.0, kFskIdBreakMs = 100.0, kFskIdTailMs = 100.0;
constexpr int kFskIdBegin = 0x2A, kFskIdEnd = 0x01;
// CW ID: 1000 Hz, 40 ms a dot.
constexpr double kCwHz = 1000.0, kCwDotMs = 40.0;

double HeaderSeconds(const SstvMode& mode) { return modes::SstvHeaderMs(mode) * kMs; }


// Tones one after another from the present instant.
struct ToneRun {
  FmSynth& s;
  double t;
  void Tone(double hz, double ms) {
    t += ms * kMs;
    s.HoldUntil(hz, t);
  }
  void Silence(double ms) {
    t += ms * kMs;
    s.SilenceUntil(t);
  }
  void Fsk(int symbol) {
    for (int b = 0; b < modes::kFskSymbolBits; ++b) Tone((symbol >> b) & 1 ? modes::kFskOneHz : modes::kFskZeroHz, modes::kFskBitMs);
  }
};

void SendVis(const SstvMode& mode, FmSynth& s) {
  ToneRun run{s, s.Now()};
  const int code = modes::VisByte(mode);
  if (modes::FormOfVis(mode.vis) == VisForm::kNarrow) {
    run.Tone(modes::kFskOneHz, modes::kNarrowLeaderMs);
    run.Tone(modes::kFskZeroHz, modes::kNarrowBreakMs);
    run.Tone(modes::kFskOneHz, modes::kFskBitMs);  // start bit
    for (int k = 0; k < modes::kNarrowSymbols; ++k) run.Fsk((code >> (k * modes::kFskSymbolBits)) & 0x3f);
    return;
  }
  run.Tone(modes::kLeaderHz, modes::kVisLeaderMs);
  run.Tone(modes::kSyncHz, modes::kVisBreakMs);
  run.Tone(modes::kLeaderHz, modes::kVisLeaderMs);
  run.Tone(modes::kSyncHz, modes::kVisBitMs);  // start bit
  // Seven data bits and the parity bit, or sixteen data bits.
  const int bits = modes::FormOfVis(mode.vis) == VisForm::kSixteen ? modes::kVisExtendedBits : modes::kVisDataBits + 1;
  for (int b = 0; b < bits; ++b) run.Tone((code >> b) & 1 ? modes::kVisOneHz : modes::kVisZeroHz, modes::kVisBitMs);
  run.Tone(modes::kSyncHz, modes::kVisBitMs);  // stop bit
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

double FskIdMs(const std::string& call) {
  if (call.empty()) return 0;
  return kFskIdLeadMs + kFskIdBreakMs + modes::kFskBitMs +
         static_cast<double>(call.size() + 3) * modes::kFskSymbolBits * modes::kFskBitMs + kFskIdTailMs;
}

void SendFskId(const SstvMode& mode, const std::string& call, FmSynth& s) {
  ToneRun run{s, s.Now()};
  const bool narrow = modes::FormOfVis(mode.vis) == VisForm::kNarrow;
  run.Tone(narrow ? modes::kFskOneHz : modes::kBlackHz, kFskIdLeadMs);
  run.Tone(modes::kFskZeroHz, kFskIdBreakMs);
  run.Tone(modes::kFskOneHz, modes::kFskBitMs);
  run.Fsk(kFskIdBegin);
  int check = 0;
  for (char c : call) {
    const int symbol = (Upper(c) - 0x20) & 0x3f;
    run.Fsk(symbol);
    check ^= symbol;
  }
  run.Fsk(kFskIdEnd);
  run.Fsk(check);
  run.Tone(modes::kFskZeroHz, kFskIdTailMs);
}

// Morse: '.' a dot, '-' a dash.
const char* MorseOf(char c) {
  static const char* const kLetters[] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                                         ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                                         "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
  static const char* const kDigits[] = {"-----", ".----", "..---", "...--", "....-",
                                        ".....", "-....", "--...", "---..", "----."};
  c = Upper(c);
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  switch (c) {
    case '/': return "-..-.";
    case '?': return "..--..";
    case '.': return ".-.-.-";
    case ',': return "--..--";
    case '=': return "-...-";
    default: return nullptr;
  }
}

// The CW ID in dot units: tone (dots and dashes) and silence (gaps) alternating, starting with a
// word gap after what came before.
std::vector<int> CwUnits(const std::string& call) {
  std::vector<int> units{-7};  // negative: silence
  const std::string text = "DE " + call;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      units.back() = -7;
      continue;
    }
    const char* code = MorseOf(text[i]);
    if (!code) continue;
    for (const char* p = code; *p; ++p) {
      units.push_back(*p == '-' ? 3 : 1);
      units.push_back(-1);
    }
    units.back() = -3;
  }
  return units;
}

double CwIdMs(const std::string& call) {
  if (call.empty()) return 0;
  double ms = 0;
  for (int u : CwUnits(call)) ms += std::abs(u) * kCwDotMs;
  return ms;
}

void SendCwId(const std::string& call, FmSynth& s) {
  ToneRun run{s, s.Now()};
  for (int u : CwUnits(call)) {
    if (u > 0) run.Tone(kCwHz, u * kCwDotMs);
    else run.Silence(-u * kCwDotMs);
  }
}

// Each component of every row, 0..255 unrounded, computed once: rows x width for each of
// R, G, B, Y, Cb, Cr.
struct Planes {
  int width = 0;
  std::vector<double> r, g, b, y, cb, cr;
  double At(const std::vector<double>& p, int row, int x) const { return p[static_cast<std::size_t>(row * width + x)]; }
};

Planes PlanesOf(const picture::Image& pic, modes::Levels levels) {
  Planes p;
  p.width = pic.width;
  const std::size_t n = static_cast<std::size_t>(pic.width) * pic.height;
  for (auto* v : {&p.r, &p.g, &p.b, &p.y, &p.cb, &p.cr}) v->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = pic.pixels.data() + 3 * i;
    p.r[i] = px[0];
    p.g[i] = px[1];
    p.b[i] = px[2];
    // Luminance and colour differences at the levels asked for, for the grey modes too.
    const modes::Ycc c = modes::RgbToYcc({.r = p.r[i], .g = p.g[i], .b = p.b[i]}, levels);
    p.y[i] = c.y;
    p.cb[i] = c.cb;
    p.cr[i] = c.cr;
  }
  return p;
}

// The picture rows a colour-difference scan of `line` stands for: PD's two rows, the Robot
// pair (2k, 2k + 1) that one alternating scan serves, otherwise the line's own row.
std::pair<int, int> ChromaRows(const SstvMode& mode, int line) {
  if (mode.rows_per_line == 2) return {2 * line, 2 * line + 1};
  if (mode.layout == modes::SstvLayout::kRobotColour && !mode.chroma_every_line) {
    const int first = line & ~1;
    return {first, std::min(first + 1, mode.height_px - 1)};
  }
  return {line, line};
}

}  // namespace

bool FskIdSendable(std::string_view call) {
  if (call.empty() || call.size() > kFskIdLongest) return false;
  for (char c : call)
    if (Upper(c) < 0x20 || Upper(c) > 0x5f) return false;
  return true;
}

bool CwIdSendable(std::string_view call) {
  if (call.empty() || call.size() > 64) return false;
  for (char c : call)
    if (c != ' ' && !MorseOf(c)) return false;
  return true;
}

double SstvTransmissionSeconds(const SstvMode& mode, const SstvSendOptions& o) {
  return 2 * kSstvQuietSeconds + HeaderSeconds(mode) + modes::LinesOf(mode) * mode.line_ms * kMs +
         (FskIdMs(o.fskid) + CwIdMs(o.cwid)) * kMs;
}

void EncodeSstv(const SstvMode& mode, const picture::Image& picture, FmSynth& s, const SstvSendOptions& o) {
  const Planes planes = PlanesOf(picture, o.levels);
  s.SilenceUntil(s.Now() + kSstvQuietSeconds);
  if (mode.vis >= 0) SendVis(mode, s);
  if (mode.first_sync_ms > 0) s.HoldUntil(mode.sync_hz, s.Now() + mode.first_sync_ms * kMs);
  if (mode.start_tone_ms > 0) s.HoldUntil(modes::kWhiteHz, s.Now() + mode.start_tone_ms * kMs);

  // Every line's segments are placed from the picture's start, so no rounding accumulates.
  const double t0 = s.Now(), sync_offset_s = modes::SyncOffsetMs(mode) * kMs;
  std::vector<double> hz(static_cast<std::size_t>(mode.width_px));
  const int lines = modes::LinesOf(mode);
  for (int line = 0; line < lines; ++line) {
    const double sync_s = t0 + line * mode.line_ms * kMs + sync_offset_s;
    const auto [c0, c1] = ChromaRows(mode, line);
    for (const modes::LineSegment& seg : modes::LineSegments(mode, line)) {
      const double end_s = sync_s + (seg.start_ms + seg.length_ms) * kMs;
      if (seg.what == Component::kTone) {
        s.HoldUntil(seg.hz, end_s);
        continue;
      }
      if (seg.what == Component::kHold) {
        s.HoldUntil(hz.back(), end_s);
        continue;
      }
      const int row = line * mode.rows_per_line + seg.row;
      for (int x = 0; x < mode.width_px; ++x) {
        double v = 0;
        switch (seg.what) {
          case Component::kR: v = planes.At(planes.r, row, x); break;
          case Component::kG: v = planes.At(planes.g, row, x); break;
          case Component::kB: v = planes.At(planes.b, row, x); break;
          case Component::kY: v = planes.At(planes.y, row, x); break;
          case Component::kCb: v = (planes.At(planes.cb, c0, x) + planes.At(planes.cb, c1, x)) / 2; break;
          case Component::kCr: v = (planes.At(planes.cr, c0, x) + planes.At(planes.cr, c1, x)) / 2; break;
          case Component::kTone:
          case Component::kHold: break;
        }
        hz[static_cast<std::size_t>(x)] = modes::HzOfValue(mode, std::clamp(v, 0.0, 255.0));
      }
      s.ScanUntil(hz, end_s);
    }
  }
  if (!o.fskid.empty()) SendFskId(mode, o.fskid, s);
  if (!o.cwid.empty()) SendCwId(o.cwid, s);
  s.SilenceUntil(s.Now() + kSstvQuietSeconds);
}

}  // namespace morvik::encode
