/*
 * Turns a picture into the tone sequence of one of two fax transmissions, driving the caller's
 * FmSynth and leaving its Finish() to the caller. Both encoders send quiet, a start alternation,
 * phasing lines, the picture and quiet again; the chart form adds a stop signal and black. Each
 * fixes its time origin after the opening quiet and gives every tone an absolute end, so segments
 * must be issued in time order.
 */
#include "encode/fax_encoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik::encode {
namespace {

using modes::kMorvikFax;
using modes::kRadiofax;

// The weights add up to 1, so the result keeps the bytes' 0..255 range.
double Luminance(const std::uint8_t* px) { return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]; }

// A black/white alternation of the video at `rate_hz` from `start` for `seconds`, starting on
// white: the sub-carrier switched between the two tones.
void Alternate(FmSynth& s, double start, double seconds, double rate_hz, double black_hz, double white_hz) {
  // Only whole half-periods are sent; with an odd count the last one is white.
  const long halves = std::lround(2 * seconds * rate_hz);
  for (long i = 0; i < halves; ++i)
    s.HoldUntil(i % 2 == 0 ? white_hz : black_hz, start + static_cast<double>(i + 1) / (2 * rate_hz));
}

}  // namespace

double MorvikFaxSeconds() {
  const auto& f = kMorvikFax;
  // Must follow the segments of EncodeMorvikFax: quiet at both ends, start signal, then phasing
  // and picture lines of equal length.
  return 2 * kFaxQuietSeconds + f.StartSeconds() + (f.phasing_lines + f.height_lines) * f.LineSeconds();
}

void EncodeMorvikFax(const picture::Image& picture, FmSynth& s) {
  const auto& f = kMorvikFax;
  const double step_hz = (f.white_hz - f.black_hz) / (f.grey_steps - 1);
  s.SilenceUntil(s.Now() + kFaxQuietSeconds);
  const double start = s.Now();
  Alternate(s, start, f.StartSeconds(), f.StartRateHz(), f.black_hz, f.white_hz);
  const double t0 = start + f.StartSeconds(), line_s = f.LineSeconds(), sync_s = f.sync_ticks * f.tick_seconds;
  std::vector<double> hz(static_cast<std::size_t>(f.width_px));
  for (int line = 0; line < f.phasing_lines + f.height_lines; ++line) {
    const double at = t0 + line * line_s;
    s.HoldUntil(f.sync_hz, at + sync_s);
    // Phasing lines carry the same sync as picture lines but stay white and use no picture row.
    if (line < f.phasing_lines) {
      s.HoldUntil(f.white_hz, at + line_s);
      continue;
    }
    // Sizes come from the mode, not the image, so the picture must already have them.
    const std::uint8_t* row = picture.Row(line - f.phasing_lines);
    for (int x = 0; x < f.width_px; ++x) {
      // The station's 16 grey steps: step n at black + n x (white - black) / 15.
      const long step = std::lround(Luminance(row + 3 * x) * (f.grey_steps - 1) / 255.0);
      // With 16 steps, luminance 128 gives 128 x 15 / 255 = 7.53, hence step 8.
      hz[static_cast<std::size_t>(x)] = f.black_hz + static_cast<double>(step) * step_hz;
    }
    s.ScanUntil(hz, at + line_s);
  }
  s.SilenceUntil(s.Now() + kFaxQuietSeconds);
}

int RadiofaxPhasingLines(int lpm) {
  const double line_s = modes::RadiofaxLineSeconds(lpm);
  // The small subtraction keeps a quotient such as 60.0000000001 from rounding up to 61 lines.
  return std::max(kRadiofax.phasing_lines_sent, static_cast<int>(std::ceil(kRadiofax.phasing_seconds_sent / line_s - 1e-9)));
}

void EncodeRadiofax(const modes::RadiofaxIoc& ioc, int lpm, const picture::Image& picture, FmSynth& s) {
  const auto& r = kRadiofax;
  const double line_s = modes::RadiofaxLineSeconds(lpm);
  s.SilenceUntil(s.Now() + kFaxQuietSeconds);
  const double start = s.Now();
  Alternate(s, start, r.start_seconds, ioc.start_hz, r.black_hz, r.white_hz);
  // Phasing: a white pulse at each line's start on black, marking where lines begin.
  const double phasing = start + r.start_seconds;
  const int phasing_lines = RadiofaxPhasingLines(lpm);
  for (int line = 0; line < phasing_lines; ++line) {
    const double at = phasing + line * line_s;
    s.HoldUntil(r.white_hz, at + r.phasing_white_fraction * line_s);
    s.HoldUntil(r.black_hz, at + line_s);
  }
  const double t0 = phasing + phasing_lines * line_s;
  std::vector<double> hz(static_cast<std::size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < picture.width; ++x)
      hz[static_cast<std::size_t>(x)] = r.black_hz + Luminance(row + 3 * x) * (r.white_hz - r.black_hz) / 255.0;
    // Pixels fill the whole line; unlike the other fax, no sync precedes them.
    s.ScanUntil(hz, t0 + (y + 1) * line_s);
  }
  const double stop = t0 + picture.height * line_s;
  Alternate(s, stop, r.stop_seconds, r.stop_hz, r.black_hz, r.white_hz);
  // Black is timed from the stop signal's nominal end.
  s.HoldUntil(r.black_hz, stop + r.stop_seconds + r.black_after_stop_seconds);
  s.SilenceUntil(s.Now() + kFaxQuietSeconds);
}

}  // namespace morvik::encode
