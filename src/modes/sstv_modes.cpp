/*
 * Holds the SSTV modes as one constant table and expands a table row into the timed segments of a
 * picture line. Builder functions fill in what a family of modes has in common, and the lookups
 * return pointers into that static table, so callers never own or free a mode. LineSegments
 * strings tones and scans together through Add, each starting where the last one ended, with time
 * 0 at the sync pulse or, in a mode without sync, at the first scan. The VIS byte and colour
 * conversions depend on their arguments alone.
 */
#include "modes/sstv_modes.h"

#include <array>

namespace morvik::modes {
namespace {

// Pasokon timings count in units of 1/4800 s (P3), 1/3200 s (P5), 1/2400 s (P7).
constexpr double kP3UnitMs = 1000.0 / 4800, kP5UnitMs = 1000.0 / 3200, kP7UnitMs = 1000.0 / 2400;
// The station's Amiga AVT start header: its onset lies 120 samples and 777 ticks of 512 us
// before the first scan.
constexpr double kAvtStartToPictureMs = 897 * 0.512;

// The line time is passed in, not summed, so it has to agree with the parts. Robot 36 carries one
// chroma block a line: 9 + 3 + 88 + 4.5 + 1.5 + 44 = 150 ms. Robot 24 carries two: 6 + 2 + 92 + 2
// x (3 + 1 + 46) = 200 ms.
constexpr SstvMode Robot(std::string_view name, std::string_view title, int vis, int height, double line,
                         double sync, double porch, double y, double cgap, double cporch, double chroma,
                         bool every_line) {
  return {.name = name, .title = title, .vis = vis, .vis_odd_parity = false, .width_px = 320,
          .height_px = height, .rows_per_line = 1, .line_ms = line, .sync_ms = sync, .porch_ms = porch,
          .gap_ms = 0, .scan_ms = y, .chroma_gap_ms = cgap, .chroma_porch_ms = cporch,
          .chroma_scan_ms = chroma, .chroma_every_line = every_line, .first_sync_ms = 0,
          .start_tone_ms = 0, .layout = SstvLayout::kRobotColour, .colour = ColourSpace::kYCbCr};
}

// A single luminance scan fills the line after sync and porch: 6 + 2 + 92 = 100 ms for Robot B/W
// 12. The odd flag reaches the air through VisByte.
constexpr SstvMode RobotGrey(std::string_view name, std::string_view title, int vis, bool odd, int height,
                             double line, double sync, double porch, double scan) {
  return {.name = name, .title = title, .vis = vis, .vis_odd_parity = odd, .width_px = 320,
          .height_px = height, .rows_per_line = 1, .line_ms = line, .sync_ms = sync, .porch_ms = porch,
          .gap_ms = 0, .scan_ms = scan, .chroma_gap_ms = 0, .chroma_porch_ms = 0, .chroma_scan_ms = 0,
          .chroma_every_line = false, .first_sync_ms = 0, .start_tone_ms = 0,
          .layout = SstvLayout::kRobotGrey, .colour = ColourSpace::kGrey};
}

// scan is the time of one colour, sent three times a line. How often gap counts depends on the
// layout: Scottie 1 has two, 9 + 1.5 + 2 x 1.5 + 3 x 138.24 = 428.22 ms, while Martin 1 has three,
// 4.862 + 0.572 + 3 x (146.432 + 0.572) = 446.446 ms.
constexpr SstvMode RgbMode(std::string_view name, std::string_view title, int vis, SstvLayout layout, int width,
                       int height, double line, double sync, double porch, double gap, double scan,
                       double first_sync = 0) {
  return {.name = name, .title = title, .vis = vis, .vis_odd_parity = false, .width_px = width,
          .height_px = height, .rows_per_line = 1, .line_ms = line, .sync_ms = sync, .porch_ms = porch,
          .gap_ms = gap, .scan_ms = scan, .chroma_gap_ms = 0, .chroma_porch_ms = 0, .chroma_scan_ms = 0,
          .chroma_every_line = false, .first_sync_ms = first_sync, .start_tone_ms = 0, .layout = layout,
          .colour = ColourSpace::kRgb};
}

// One line carries two picture rows in four equal scans, so PD 50 takes 20 + 2.08 + 4 x 91.52 =
// 388.16 ms.
constexpr SstvMode Pd(std::string_view name, int vis, int width, int height, double scan, double line) {
  return {.name = name, .title = name, .vis = vis, .vis_odd_parity = false, .width_px = width,
          .height_px = height, .rows_per_line = 2, .line_ms = line, .sync_ms = 20.0, .porch_ms = 2.08,
          .gap_ms = 0, .scan_ms = scan, .chroma_gap_ms = 0, .chroma_porch_ms = 0, .chroma_scan_ms = 0,
          .chroma_every_line = false, .first_sync_ms = 0, .start_tone_ms = 0, .layout = SstvLayout::kPd,
          .colour = ColourSpace::kYCbCr};
}

// The porch is 0 because the gap is also sent before the first colour: 25 + 4 x 5 + 3 x 640 = 1965
// units, or 409.375 ms for P3.
constexpr SstvMode Pasokon(std::string_view name, std::string_view title, int vis, double unit_ms) {
  return RgbMode(name, title, vis, SstvLayout::kPasokon, 640, 496, 1965 * unit_ms, 25 * unit_ms, 0, 5 * unit_ms,
             640 * unit_ms);
}

// Timings as the widely used senders put them on the air (sstv-modes notes, section 4); where
// descriptions differ, the on-air one.
constexpr std::array kModes = {
    //    name       title              VIS  rows  line    sync porch Y      gap  1900 chroma  every line
    Robot("robot12", "Robot 12",        0,   120,  100.0,  9.0, 3.0,  164.0 / 3, 4.5, 1.5, 82.0 / 3, false),
    Robot("robot24", "Robot 24",        4,   120,  200.0,  6.0, 2.0,  92.0,  3.0, 1.0, 46.0,     true),
    Robot("robot36", "Robot 36",        8,   240,  150.0,  9.0, 3.0,  88.0,  4.5, 1.5, 44.0,     false),
    Robot("robot72", "Robot 72",        12,  240,  300.0,  9.0, 3.0,  138.0, 4.5, 1.5, 69.0,     true),
    //        name         title           VIS odd    rows line    sync  porch scan
    RobotGrey("robotbw8",  "Robot B/W 8",  2,  false, 120, 66.897, 6.0,  2.0,  58.897),
    RobotGrey("robotbw12", "Robot B/W 12", 6,  true,  120, 100.0,  6.0,  2.0,  92.0),
    RobotGrey("robotbw24", "Robot B/W 24", 10, false, 240, 100.0,  7.0,  0.0,  93.0),
    RobotGrey("robotbw36", "Robot B/W 36", 14, false, 240, 150.0,  12.0, 0.0,  138.0),
    //      name         title         VIS layout                 width rows line      sync    porch  gap    scan  first sync
    RgbMode("scottie1",  "Scottie 1",  60, SstvLayout::kScottie,  320,  256, 428.22,   9.0,    1.5,   1.5,   138.24,  9.0),
    RgbMode("scottie2",  "Scottie 2",  56, SstvLayout::kScottie,  320,  256, 277.692,  9.0,    1.5,   1.5,   88.064,  9.0),
    RgbMode("scottiedx", "Scottie DX", 76, SstvLayout::kScottie,  320,  256, 1050.3,   9.0,    1.5,   1.5,   345.6,   9.0),
    RgbMode("martin1",   "Martin 1",   44, SstvLayout::kMartin,   320,  256, 446.446,  4.862,  0.572, 0.572, 146.432),
    RgbMode("martin2",   "Martin 2",   40, SstvLayout::kMartin,   320,  256, 226.798,  4.862,  0.572, 0.572, 73.216),
    // name     VIS width rows scan     line
    Pd("pd50",  93, 320, 256, 91.52,   388.16),
    Pd("pd90",  99, 320, 256, 170.24,  703.04),
    Pd("pd120", 95, 640, 496, 121.6,   508.48),
    Pd("pd160", 98, 512, 400, 195.584, 804.416),
    Pd("pd180", 96, 640, 496, 183.04,  754.24),
    Pd("pd240", 97, 640, 496, 244.48,  1000.0),
    Pd("pd290", 94, 800, 616, 228.8,   937.28),
    RgbMode("sc2-180", "Wraase SC2-180", 55, SstvLayout::kWraase, 320, 256, 711.0437, 5.5437, 0.5, 0.0, 235.0),
    Pasokon("p3", "Pasokon P3", 113, kP3UnitMs),
    Pasokon("p5", "Pasokon P5", 114, kP5UnitMs),
    Pasokon("p7", "Pasokon P7", 115, kP7UnitMs),
    SstvMode{.name = "avt94", .title = "Amiga AVT 94", .vis = 72, .vis_odd_parity = false, .width_px = 320,
             .height_px = 200, .rows_per_line = 1, .line_ms = 468.75, .sync_ms = 0, .porch_ms = 0,
             .gap_ms = 0, .scan_ms = 156.25, .chroma_gap_ms = 0, .chroma_porch_ms = 0, .chroma_scan_ms = 0,
             .chroma_every_line = false, .first_sync_ms = 0, .start_tone_ms = kAvtStartToPictureMs,
             .layout = SstvLayout::kAvt, .colour = ColourSpace::kRgb},
};

// Appends a segment at t and moves t to its end. A zero length adds nothing, so the layouts can
// name parts a mode lacks, such as the separate porch or gap, without leaving empty segments.
void Add(std::vector<LineSegment>& out, double& t, Component what, double length_ms, double hz = 0, int row = 0) {
  if (length_ms <= 0) return;
  out.push_back({.what = what, .hz = hz, .start_ms = t, .length_ms = length_ms, .row = row});
  t += length_ms;
}

}  // namespace

std::span<const SstvMode> AllSstvModes() { return kModes; }

// The match is exact, including case; an unknown name gives nullptr.
const SstvMode* FindSstvMode(std::string_view name) {
  for (const SstvMode& m : kModes)
    if (m.name == name) return &m;
  return nullptr;
}

// Takes the code without its parity bit: 8 finds Robot 36, 0x88 finds nothing. A negative code
// never matches.
const SstvMode* FindSstvModeByVis(int vis) {
  for (const SstvMode& m : kModes)
    if (m.vis == vis && vis >= 0) return &m;
  return nullptr;
}

// Transmitted lines, not picture rows: PD 120 sends 496 / 2 = 248.
int LinesOf(const SstvMode& mode) { return mode.height_px / mode.rows_per_line; }

// Time from the start of a line to its sync. Scottie sends green and blue first, each after a gap,
// so Scottie 1 gives 2 x (1.5 + 138.24) = 279.48 ms.
double SyncOffsetMs(const SstvMode& mode) {
  return mode.layout == SstvLayout::kScottie ? 2 * (mode.gap_ms + mode.scan_ms) : 0.0;
}

std::vector<LineSegment> LineSegments(const SstvMode& m, int line) {
  std::vector<LineSegment> s;
  // Starting below zero puts the mid-line sync at 0. For Scottie 1 the first gap starts at -279.48
  // ms and red at 9 + 1.5 = 10.5 ms.
  double t = -SyncOffsetMs(m);
  const auto sync = [&] { Add(s, t, Component::kTone, m.sync_ms, kSyncHz); };
  const auto black = [&](double ms) { Add(s, t, Component::kTone, ms, kBlackHz); };
  // A scan gets 0 Hz because its pitch follows the pixels; row picks the picture row within the
  // line.
  const auto scan = [&](Component c, int row = 0) { Add(s, t, c, m.scan_ms, 0, row); };
  switch (m.layout) {
    case SstvLayout::kRobotColour: {
      sync();
      black(m.porch_ms);
      scan(Component::kY);
      // The separator's pitch tells the two chroma scans apart: black for Cr, white for Cb.
      const auto chroma = [&](Component c) {
        Add(s, t, Component::kTone, m.chroma_gap_ms, c == Component::kCr ? kBlackHz : kWhiteHz);
        Add(s, t, Component::kTone, m.chroma_porch_ms, kLeaderHz);
        Add(s, t, c, m.chroma_scan_ms);
      };
      if (m.chroma_every_line) {
        chroma(Component::kCr);
        chroma(Component::kCb);
      } else {
        // Even lines carry Cr and odd lines Cb, so a receiver needs both lines of a pair for full
        // colour. This is the one place where the line number matters.
        chroma(line % 2 == 0 ? Component::kCr : Component::kCb);
      }
      break;
    }
    case SstvLayout::kRobotGrey:
      sync();
      black(m.porch_ms);
      scan(Component::kY);
      break;
    case SstvLayout::kScottie:
      black(m.gap_ms);
      scan(Component::kG);
      black(m.gap_ms);
      scan(Component::kB);
      sync();
      black(m.porch_ms);
      scan(Component::kR);
      break;
    case SstvLayout::kMartin:
      sync();
      black(m.porch_ms);
      // The gap follows every colour, so the line also ends with one.
      for (Component c : {Component::kG, Component::kB, Component::kR}) {
        scan(c);
        black(m.gap_ms);
      }
      break;
    // Both rows share one Cr and one Cb scan, sent between their luminance scans.
    case SstvLayout::kPd:
      sync();
      black(m.porch_ms);
      scan(Component::kY, 0);
      scan(Component::kCr);
      scan(Component::kCb);
      scan(Component::kY, 1);
      break;
    case SstvLayout::kWraase:
      sync();
      black(m.porch_ms);
      for (Component c : {Component::kR, Component::kG, Component::kB}) scan(c);
      break;
    case SstvLayout::kPasokon:
      sync();
      black(m.gap_ms);
      for (Component c : {Component::kR, Component::kG, Component::kB}) {
        scan(c);
        black(m.gap_ms);
      }
      break;
    // No sync or gaps: 3 x 156.25 = 468.75 ms fills the line exactly.
    case SstvLayout::kAvt:
      for (Component c : {Component::kR, Component::kG, Component::kB}) scan(c);
      break;
  }
  return s;
}

// Bit 7 makes the count of ones even, or odd for a mode with vis_odd_parity. Robot B/W 8 has code
// 2, a single one, giving 0x82; Robot B/W 12 has code 6, two ones, but odd parity, giving 0x86.
int VisByte(const SstvMode& mode) {
  int ones = 0;
  for (int b = 0; b < kVisDataBits; ++b) ones += (mode.vis >> b) & 1;
  const int parity = (ones + (mode.vis_odd_parity ? 1 : 0)) % 2;
  return (mode.vis & 0x7f) | (parity << 7);
}

// For components of 0..255, black gives y = 16 and white about 235. The cb and cr weights each sum
// to zero, so any grey gives 128 for both.
Ycc RgbToYcc(Rgb c) {
  return {.y = 16.0 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256.0,
          .cb = 128.0 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256.0,
          .cr = 128.0 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256.0};
}

// The result is not clamped: y = 16, cb = 128, cr = 240 gives r of about 179 but g of about -91,
// so a caller that stores bytes has to limit it first.
Rgb YccToRgb(Ycc c) {
  const double y = 298.082 * (c.y - 16.0) / 256.0, cb = c.cb - 128.0, cr = c.cr - 128.0;
  return {.r = y + 408.583 * cr / 256.0, .g = y - (100.291 * cb + 208.120 * cr) / 256.0,
          .b = y + 516.412 * cb / 256.0};
}

}  // namespace morvik::modes
