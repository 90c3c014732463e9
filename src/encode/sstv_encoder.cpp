#include "encode/sstv_encoder.h"

#include <algorithm>
#include <vector>

#include "modes/mode_list.h"

namespace morvik::encode {
namespace {

using modes::Component;
using modes::SstvMode;

constexpr double kMs = 1e-3;

double HeaderSeconds(const SstvMode& mode) { return modes::SstvHeaderMs(mode) * kMs; }

void SendVis(const SstvMode& mode, FmSynth& s) {
  double t = s.Now();
  const auto tone = [&](double hz, double ms) {
    t += ms * kMs;
    s.HoldUntil(hz, t);
  };
  tone(modes::kLeaderHz, modes::kVisLeaderMs);
  tone(modes::kSyncHz, modes::kVisBreakMs);
  tone(modes::kLeaderHz, modes::kVisLeaderMs);
  tone(modes::kSyncHz, modes::kVisBitMs);  // start bit
  const int byte = modes::VisByte(mode);  // seven data bits, then the parity bit
  for (int b = 0; b < modes::kVisDataBits + 1; ++b)
    tone((byte >> b) & 1 ? modes::kVisOneHz : modes::kVisZeroHz, modes::kVisBitMs);
  tone(modes::kSyncHz, modes::kVisBitMs);  // stop bit
}

// Each component of every row, 0..255 unrounded, computed once: rows x width for each of
// R, G, B, Y, Cb, Cr.
struct Planes {
  int width = 0;
  std::vector<double> r, g, b, y, cb, cr;
  double At(const std::vector<double>& p, int row, int x) const { return p[static_cast<std::size_t>(row * width + x)]; }
};

Planes PlanesOf(const picture::Image& pic) {
  Planes p;
  p.width = pic.width;
  const std::size_t n = static_cast<std::size_t>(pic.width) * pic.height;
  for (auto* v : {&p.r, &p.g, &p.b, &p.y, &p.cb, &p.cr}) v->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* px = pic.pixels.data() + 3 * i;
    p.r[i] = px[0];
    p.g[i] = px[1];
    p.b[i] = px[2];
    // Luminance and colour differences at studio levels, for the grey modes too.
    const modes::Ycc c = modes::RgbToYcc({.r = p.r[i], .g = p.g[i], .b = p.b[i]});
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

double SstvTransmissionSeconds(const SstvMode& mode) {
  return 2 * kSstvQuietSeconds + HeaderSeconds(mode) + modes::LinesOf(mode) * mode.line_ms * kMs;
}

void EncodeSstv(const SstvMode& mode, const picture::Image& picture, FmSynth& s) {
  const Planes planes = PlanesOf(picture);
  s.SilenceUntil(s.Now() + kSstvQuietSeconds);
  if (mode.vis >= 0) SendVis(mode, s);
  if (mode.first_sync_ms > 0) s.HoldUntil(modes::kSyncHz, s.Now() + mode.first_sync_ms * kMs);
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
          case Component::kTone: break;
        }
        hz[static_cast<std::size_t>(x)] = modes::HzOfValue(std::clamp(v, 0.0, 255.0));
      }
      s.ScanUntil(hz, end_s);
    }
  }
  s.SilenceUntil(s.Now() + kSstvQuietSeconds);
}

}  // namespace morvik::encode
