#include "modes/sstv_modes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvik::modes {
namespace {

using enum SstvLayout;

// Pasokon timings count in units of 1/4800 s (P3), 1/3200 s (P5), 1/2400 s (P7): sync 25 units,
// gaps 5, scans 640, lines 1965.
constexpr double kP3UnitMs = 1000.0 / 4800, kP5UnitMs = 1000.0 / 3200, kP7UnitMs = 1000.0 / 2400;
// The station's sends count in ticks of 512 us.
constexpr double kTickMs = 0.512;
// The station's Amiga AVT start header: its onset lies 120 samples and 777 ticks before the
// first scan.
constexpr double kAvtStartToPictureMs = 897 * kTickMs;

// A family's rows give their own figures by name; the family's helper adds what they share.
struct PasokonRow {
  std::string_view name, title;
  int vis;
  double unit_ms;
};
constexpr SstvMode Pasokon(PasokonRow r) {
  const double unit = r.unit_ms;
  return {.name = r.name, .title = r.title, .vis = r.vis, .width_px = 640, .height_px = 496, .line_ms = 1965 * unit,
          .sync_ms = 25 * unit, .gap_ms = 5 * unit, .scan_ms = 640 * unit, .layout = kPasokon,
          .colour = ColourSpace::kRgb};
}

struct PdRow {
  std::string_view name;
  int vis, width_px, height_px;
  double scan_ms, line_ms;
};
constexpr SstvMode Pd(PdRow r) {
  return {.name = r.name, .title = r.name, .vis = r.vis, .width_px = r.width_px, .height_px = r.height_px,
          .rows_per_line = 2, .line_ms = r.line_ms, .sync_ms = 20.0, .porch_ms = 2.08, .scan_ms = r.scan_ms,
          .layout = kPd, .colour = ColourSpace::kYCbCr};
}

// MMSSTV's MP modes: PD's layout with a 9 ms sync, a 1 ms porch and scans of `scan` ms.
struct MpRow {
  std::string_view name, title;
  int vis;
  double scan_ms;
};
constexpr SstvMode Mp(MpRow r) {
  const double scan = r.scan_ms;
  return {.name = r.name, .title = r.title, .vis = r.vis, .height_px = 256, .rows_per_line = 2,
          .line_ms = 10 + 4 * scan, .sync_ms = 9.0, .porch_ms = 1.0, .scan_ms = scan, .layout = kPd,
          .colour = ColourSpace::kYCbCr};
}

// MMSSTV's MR (320 x 256) and ML (640 x 496) modes: sync 9, porch 1, Y of `scan` ms, R-Y and B-Y
// of half that, each scan's last pixel held 0.1 ms.
struct MrRow {
  std::string_view name, title;
  int vis, width_px, height_px;
  double scan_ms;
};
constexpr SstvMode Mr(MrRow r) {
  const double scan = r.scan_ms;
  return {.name = r.name, .title = r.title, .vis = r.vis, .width_px = r.width_px, .height_px = r.height_px,
          .line_ms = 10.3 + 2 * scan, .sync_ms = 9.0, .porch_ms = 1.0, .scan_ms = scan, .chroma_scan_ms = scan / 2,
          .chroma_every_line = true, .layout = kRobotColour, .colour = ColourSpace::kYCbCr, .hold_ms = 0.1};
}

// MMSSTV's narrow modes, video 2044..2300 Hz, 1900 Hz syncs. MP-N: the MP layout; MC-N: sync 8,
// porch 0.5, then R, G, B of `scan` ms.
struct NarrowRow {
  std::string_view name, title;
  int n;  // the mode's number in the narrow header
  double scan_ms;
};
constexpr SstvMode MpNarrow(NarrowRow r) {
  SstvMode m = Mp({.name = r.name, .title = r.title, .vis = NarrowVis(r.n), .scan_ms = r.scan_ms});
  m.sync_hz = kNarrowSyncHz;
  m.black_hz = kNarrowBlackHz;
  return m;
}
constexpr SstvMode McNarrow(NarrowRow r) {
  const double scan = r.scan_ms;
  return {.name = r.name, .title = r.title, .vis = NarrowVis(r.n), .height_px = 256, .line_ms = 8.5 + 3 * scan,
          .sync_ms = 8.0, .porch_ms = 0.5, .scan_ms = scan, .layout = kWraase, .colour = ColourSpace::kRgb,
          .sync_hz = kNarrowSyncHz, .black_hz = kNarrowBlackHz};
}

// Timings as the widely used senders put them on the air; where descriptions differ, the on-air
// one. Each row names where its figures come from.
constexpr std::array kModes = {
    // Robot 12: no widely used sender; the Robot 36 layout at 100 ms lines (KiwiSDR's table).
    SstvMode{.name = "robot12", .title = "Robot 12", .vis = 0, .height_px = 120, .line_ms = 100.0, .sync_ms = 9.0,
             .porch_ms = 3.0, .scan_ms = 164.0 / 3, .chroma_gap_ms = 4.5, .chroma_porch_ms = 1.5,
             .chroma_scan_ms = 82.0 / 3, .layout = kRobotColour, .colour = ColourSpace::kYCbCr},
    // Robot 24: MMSSTV's transmit split (QSSTV's line period).
    SstvMode{.name = "robot24", .title = "Robot 24", .vis = 4, .height_px = 120, .line_ms = 200.0, .sync_ms = 6.0,
             .porch_ms = 2.0, .scan_ms = 92.0, .chroma_gap_ms = 3.0, .chroma_porch_ms = 1.0, .chroma_scan_ms = 46.0,
             .chroma_every_line = true, .layout = kRobotColour, .colour = ColourSpace::kYCbCr},
    // Robot 36: MMSSTV, pySSTV and robot36 agree.
    SstvMode{.name = "robot36", .title = "Robot 36", .vis = 8, .height_px = 240, .line_ms = 150.0, .sync_ms = 9.0,
             .porch_ms = 3.0, .scan_ms = 88.0, .chroma_gap_ms = 4.5, .chroma_porch_ms = 1.5, .chroma_scan_ms = 44.0,
             .layout = kRobotColour, .colour = ColourSpace::kYCbCr},
    // Robot 72: MMSSTV and robot36 (138/69/69).
    SstvMode{.name = "robot72", .title = "Robot 72", .vis = 12, .height_px = 240, .line_ms = 300.0, .sync_ms = 9.0,
             .porch_ms = 3.0, .scan_ms = 138.0, .chroma_gap_ms = 4.5, .chroma_porch_ms = 1.5,
             .chroma_scan_ms = 69.0, .chroma_every_line = true, .layout = kRobotColour,
             .colour = ColourSpace::kYCbCr},
    // Robot B/W 8 and 12: MMSSTV's transmit timings.
    SstvMode{.name = "robotbw8", .title = "Robot B/W 8", .vis = 2, .height_px = 120, .line_ms = 66.897,
             .sync_ms = 6.0, .porch_ms = 2.0, .scan_ms = 58.897},
    SstvMode{.name = "robotbw12", .title = "Robot B/W 12", .vis = 6, .vis_odd_parity = true, .height_px = 120,
             .line_ms = 100.0, .sync_ms = 6.0, .porch_ms = 2.0, .scan_ms = 92.0},
    // Robot B/W 24: pySSTV; B/W 36: the SSTV Handbook's table.
    SstvMode{.name = "robotbw24", .title = "Robot B/W 24", .vis = 10, .height_px = 240, .line_ms = 100.0,
             .sync_ms = 7.0, .scan_ms = 93.0},
    SstvMode{.name = "robotbw36", .title = "Robot B/W 36", .vis = 14, .height_px = 240, .line_ms = 150.0,
             .sync_ms = 12.0, .scan_ms = 138.0},
    // Scottie: MMSSTV's transmit timings (the first-line sync after the VIS as it sends it).
    SstvMode{.name = "scottie1", .title = "Scottie 1", .vis = 60, .height_px = 256, .line_ms = 428.22,
             .sync_ms = 9.0, .porch_ms = 1.5, .gap_ms = 1.5, .scan_ms = 138.24, .first_sync_ms = 9.0,
             .layout = kScottie, .colour = ColourSpace::kRgb},
    SstvMode{.name = "scottie2", .title = "Scottie 2", .vis = 56, .height_px = 256, .line_ms = 277.692,
             .sync_ms = 9.0, .porch_ms = 1.5, .gap_ms = 1.5, .scan_ms = 88.064, .first_sync_ms = 9.0,
             .layout = kScottie, .colour = ColourSpace::kRgb},
    SstvMode{.name = "scottiedx", .title = "Scottie DX", .vis = 76, .height_px = 256, .line_ms = 1050.3,
             .sync_ms = 9.0, .porch_ms = 1.5, .gap_ms = 1.5, .scan_ms = 345.6, .first_sync_ms = 9.0,
             .layout = kScottie, .colour = ColourSpace::kRgb},
    // Martin: MMSSTV and pySSTV agree.
    SstvMode{.name = "martin1", .title = "Martin 1", .vis = 44, .height_px = 256, .line_ms = 446.446,
             .sync_ms = 4.862, .porch_ms = 0.572, .gap_ms = 0.572, .scan_ms = 146.432, .layout = kMartin,
             .colour = ColourSpace::kRgb},
    SstvMode{.name = "martin2", .title = "Martin 2", .vis = 40, .height_px = 256, .line_ms = 226.798,
             .sync_ms = 4.862, .porch_ms = 0.572, .gap_ms = 0.572, .scan_ms = 73.216, .layout = kMartin,
             .colour = ColourSpace::kRgb},
    // PD: MMSSTV, QSSTV and pySSTV agree (20 ms sync, 2.08 ms porch).
    Pd({.name = "pd50", .vis = 93, .width_px = 320, .height_px = 256, .scan_ms = 91.52, .line_ms = 388.16}),
    Pd({.name = "pd90", .vis = 99, .width_px = 320, .height_px = 256, .scan_ms = 170.24, .line_ms = 703.04}),
    Pd({.name = "pd120", .vis = 95, .width_px = 640, .height_px = 496, .scan_ms = 121.6, .line_ms = 508.48}),
    Pd({.name = "pd160", .vis = 98, .width_px = 512, .height_px = 400, .scan_ms = 195.584, .line_ms = 804.416}),
    Pd({.name = "pd180", .vis = 96, .width_px = 640, .height_px = 496, .scan_ms = 183.04, .line_ms = 754.24}),
    Pd({.name = "pd240", .vis = 97, .width_px = 640, .height_px = 496, .scan_ms = 244.48, .line_ms = 1000.0}),
    Pd({.name = "pd290", .vis = 94, .width_px = 800, .height_px = 616, .scan_ms = 228.8, .line_ms = 937.28}),
    // Wraase SC2-180: MMSSTV's transmit timings (equal thirds).
    SstvMode{.name = "sc2-180", .title = "Wraase SC2-180", .vis = 55, .height_px = 256, .line_ms = 711.0437,
             .sync_ms = 5.5437, .porch_ms = 0.5, .scan_ms = 235.0, .layout = kWraase, .colour = ColourSpace::kRgb},
    // Pasokon: MMSSTV and pySSTV agree.
    Pasokon({.name = "p3", .title = "Pasokon P3", .vis = 113, .unit_ms = kP3UnitMs}),
    Pasokon({.name = "p5", .title = "Pasokon P5", .vis = 114, .unit_ms = kP5UnitMs}),
    Pasokon({.name = "p7", .title = "Pasokon P7", .vis = 115, .unit_ms = kP7UnitMs}),
    // Amiga AVT 94: the SSTV Handbook's scans, after the station's own start header.
    SstvMode{.name = "avt94", .title = "Amiga AVT 94", .vis = 72, .height_px = 200, .line_ms = 468.75,
             .scan_ms = 156.25, .start_tone_ms = kAvtStartToPictureMs, .layout = kAvt, .colour = ColourSpace::kRgb},
    // MMSSTV's own modes (its mode notes and transmit code; QSSTV agrees but for MR175's code,
    // where MMSSTV's 0x4C23 is taken).
    Mp({.name = "mp73", .title = "MP73", .vis = 0x2523, .scan_ms = 140.0}),
    Mp({.name = "mp115", .title = "MP115", .vis = 0x2923, .scan_ms = 223.0}),
    Mp({.name = "mp140", .title = "MP140", .vis = 0x2A23, .scan_ms = 270.0}),
    Mp({.name = "mp175", .title = "MP175", .vis = 0x2C23, .scan_ms = 340.0}),
    Mr({.name = "mr73", .title = "MR73", .vis = 0x4523, .width_px = 320, .height_px = 256, .scan_ms = 138.0}),
    Mr({.name = "mr90", .title = "MR90", .vis = 0x4623, .width_px = 320, .height_px = 256, .scan_ms = 171.0}),
    Mr({.name = "mr115", .title = "MR115", .vis = 0x4923, .width_px = 320, .height_px = 256, .scan_ms = 220.0}),
    Mr({.name = "mr140", .title = "MR140", .vis = 0x4A23, .width_px = 320, .height_px = 256, .scan_ms = 269.0}),
    Mr({.name = "mr175", .title = "MR175", .vis = 0x4C23, .width_px = 320, .height_px = 256, .scan_ms = 337.0}),
    Mr({.name = "ml180", .title = "ML180", .vis = 0x8523, .width_px = 640, .height_px = 496, .scan_ms = 176.5}),
    Mr({.name = "ml240", .title = "ML240", .vis = 0x8623, .width_px = 640, .height_px = 496, .scan_ms = 236.5}),
    Mr({.name = "ml280", .title = "ML280", .vis = 0x8923, .width_px = 640, .height_px = 496, .scan_ms = 277.5}),
    Mr({.name = "ml320", .title = "ML320", .vis = 0x8A23, .width_px = 640, .height_px = 496, .scan_ms = 317.5}),
    MpNarrow({.name = "mp73-n", .title = "MP73-N", .n = 0x02, .scan_ms = 140.0}),
    MpNarrow({.name = "mp110-n", .title = "MP110-N", .n = 0x04, .scan_ms = 212.0}),
    MpNarrow({.name = "mp140-n", .title = "MP140-N", .n = 0x05, .scan_ms = 270.0}),
    McNarrow({.name = "mc110-n", .title = "MC110-N", .n = 0x14, .scan_ms = 140.0}),
    McNarrow({.name = "mc140-n", .title = "MC140-N", .n = 0x15, .scan_ms = 180.0}),
    McNarrow({.name = "mc180-n", .title = "MC180-N", .n = 0x16, .scan_ms = 232.0}),
};

constexpr SstvMode Varied(SstvMode m, auto&& change) {
  change(m);
  return m;
}
constexpr SstvMode TableMode(std::string_view name) {
  for (const SstvMode& m : kModes)
    if (m.name == name) return m;
  throw "no such mode";
}

constexpr std::array kVariants = {
    // Robot B/W 36 as the station sends it: syncs of 10 ticks where the mode has 12 ms, its pixels
    // where the mode's scan lies. Found from syncs alone (after a header, the table's mode takes
    // the syncs' length as they come).
    SstvVariant{.mode = Varied(TableMode("robotbw36"),
                               [](SstvMode& m) {
                                 m.porch_ms = m.sync_ms - 10 * kTickMs;
                                 m.sync_ms = 10 * kTickMs;
                               }),
                .found = VariantFound::kFromSyncs},
    // Robot B/W 8 as the station sends it: lines of 130 ticks, a 10-tick sync and the pixels
    // (120 ticks) from the sync's end on, where the mode has 66.897 ms lines, 6 ms syncs and a
    // 2 ms porch.
    SstvVariant{.mode = Varied(TableMode("robotbw8"),
                               [](SstvMode& m) {
                                 m.line_ms = 130 * kTickMs;
                                 m.sync_ms = 10 * kTickMs;
                                 m.porch_ms = 0;
                                 m.scan_ms = 120 * kTickMs;
                               }),
                .found = VariantFound::kBySyncLength},
    // The station's Amiga AVT 94 follows Scottie DX's code, its start header's white at once after
    // the stop bit.
    SstvVariant{.mode = Varied(TableMode("avt94"), [](SstvMode& m) { m.vis = TableMode("scottiedx").vis; }),
                .found = VariantFound::kAfterHeader},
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
std::span<const SstvVariant> StationVariants() { return kVariants; }

const SstvMode* FindSstvMode(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const SstvMode& m : kModes)
    if (std::ranges::equal(m.name, name, {}, lower, lower)) return &m;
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

int ShownRowsPerRow(const SstvMode& mode) {
  return std::max(1, static_cast<int>(std::lround(3.0 * mode.width_px / (4.0 * mode.height_px))));
}

// Time from the start of a line to its sync. Scottie sends green and blue first, each after a gap,
// so Scottie 1 gives 2 x (1.5 + 138.24) = 279.48 ms.
double SyncOffsetMs(const SstvMode& mode) {
  return mode.layout == SstvLayout::kScottie ? 2 * (mode.gap_ms + mode.scan_ms) : 0.0;
}

std::vector<LineSegment> LineSegments(const SstvMode& m, int line) {
  std::vector<LineSegment> s;
  double t = -SyncOffsetMs(m);
  const auto sync = [&] { Add(s, t, Component::kTone, m.sync_ms, m.sync_hz); };
  const auto black = [&](double ms) { Add(s, t, Component::kTone, ms, m.black_hz); };
  const auto scan = [&](Component c, int row = 0) { Add(s, t, c, m.scan_ms, 0, row); };
  const auto hold = [&] { Add(s, t, Component::kHold, m.hold_ms); };
  switch (m.layout) {
    case SstvLayout::kRobotColour: {
      sync();
      black(m.porch_ms);
      scan(Component::kY);
      hold();
      const auto chroma = [&](Component c) {
        Add(s, t, Component::kTone, m.chroma_gap_ms, c == Component::kCr ? kBlackHz : kWhiteHz);
        Add(s, t, Component::kTone, m.chroma_porch_ms, kLeaderHz);
        Add(s, t, c, m.chroma_scan_ms);
        hold();
      };
      if (m.chroma_every_line) {
        chroma(Component::kCr);
        chroma(Component::kCb);
      } else {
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
      for (Component c : {Component::kG, Component::kB, Component::kR}) {
        scan(c);
        black(m.gap_ms);
      }
      break;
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
    case SstvLayout::kAvt:
      for (Component c : {Component::kR, Component::kG, Component::kB}) scan(c);
      break;
  }
  return s;
}

int VisByte(const SstvMode& mode) {
  if (FormOfVis(mode.vis) != VisForm::kSeven) return mode.vis;
  int ones = 0;
  for (int b = 0; b < kVisDataBits; ++b) ones += (mode.vis >> b) & 1;
  const int parity = (ones + (mode.vis_odd_parity ? 1 : 0)) % 2;
  return (mode.vis & 0x7f) | (parity << 7);
}

std::string_view LevelsName(Levels levels) { return levels == Levels::kFull ? "full" : "studio"; }

Ycc RgbToYcc(Rgb c, Levels levels) {
  if (levels == Levels::kFull) {
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return {.y = y, .cb = 128.0 + (c.b - y) / 1.772, .cr = 128.0 + (c.r - y) / 1.402};
  }
  return {.y = 16.0 + (65.738 * c.r + 129.057 * c.g + 25.064 * c.b) / 256.0,
          .cb = 128.0 + (-37.945 * c.r - 74.494 * c.g + 112.439 * c.b) / 256.0,
          .cr = 128.0 + (112.439 * c.r - 94.154 * c.g - 18.285 * c.b) / 256.0};
}

Rgb YccToRgb(Ycc c, Levels levels) {
  const double cb = c.cb - 128.0, cr = c.cr - 128.0;
  if (levels == Levels::kFull) {
    // The inverse of the matrix above: G from Y less the red and blue shares.
    const double r = c.y + 1.402 * cr, b = c.y + 1.772 * cb;
    return {.r = r, .g = (c.y - 0.299 * r - 0.114 * b) / 0.587, .b = b};
  }
  const double y = 298.082 * (c.y - 16.0) / 256.0;
  return {.r = y + 408.583 * cr / 256.0, .g = y - (100.291 * cb + 208.120 * cr) / 256.0,
          .b = y + 516.412 * cb / 256.0};
}

}  // namespace morvik::modes
