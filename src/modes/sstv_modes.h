#pragma once
// The SSTV modes as data: one row a mode, read by the decoder and the encoder alike. A row holds
// the mode's timings in milliseconds, its geometry, its VIS code and its colour space; the order
// of the segments in a transmitted line follows from the row's layout (LineSegments below), so
// both ends walk the same segments.
#include <span>
#include <string_view>
#include <vector>

namespace morvik::modes {

// Tones every mode shares.
constexpr double kSyncHz = 1200.0;      // line sync, VIS start and stop bits, leader break
constexpr double kBlackHz = 1500.0;     // value 0; porches and separators
constexpr double kWhiteHz = 2300.0;     // value 255
constexpr double kLeaderHz = 1900.0;    // VIS leader; Robot colour-difference porch
constexpr double kVisOneHz = 1100.0;    // VIS data bit 1
constexpr double kVisZeroHz = 1300.0;   // VIS data bit 0
// VIS header: leader, break, leader, start bit, seven data bits (least significant first), parity
// bit, stop bit.
constexpr double kVisLeaderMs = 300.0;
constexpr double kVisBreakMs = 10.0;
constexpr double kVisBitMs = 30.0;
constexpr int kVisDataBits = 7;

// How one transmitted line is laid out (segments in sending order):
enum class SstvLayout {
  kRobotColour,  // sync, porch, Y, then per colour-difference scan: gap (1500 Hz before R-Y, 2300
                 // before B-Y), 1900 Hz porch, scan. One chroma scan a line alternating R-Y (even
                 // lines) and B-Y (odd), or both every line (see chroma_every_line)
  kRobotGrey,    // sync, porch, Y
  kScottie,      // gap, G, gap, B, sync, porch, R (the sync sits between blue and red)
  kMartin,       // sync, porch, G, gap, B, gap, R, gap
  kPd,           // sync, porch, Y of row 2k, R-Y, B-Y (shared by rows 2k and 2k+1), Y of row 2k+1
  kWraase,       // sync, porch, R, G, B (no gaps)
  kPasokon,      // sync, gap, R, gap, G, gap, B, gap
  kAvt,          // R, G, B: no sync at all; the picture is timed from its start header
};

enum class ColourSpace {
  kRgb,    // the scans carry red, green and blue, 0..255 straight to 1500..2300 Hz
  kYCbCr,  // luminance and colour differences, ITU-R BT.601 studio levels (Y 16..235, Cb/Cr
           // 16..240 around 128), as the widely used senders send them
  kGrey,   // one luminance scan at the same studio levels (16..235), as the senders send it
};

struct SstvMode {
  std::string_view name;            // as --list-modes prints it
  std::string_view title;           // for people: "Robot 36", "Scottie 1"
  int vis = -1;                     // 7-bit VIS code; -1: none
  bool vis_odd_parity = false;      // the parity bit makes the ones odd (Robot B/W 12 as sent on air)
  int width_px = 320;               // samples a scan (pixels a row)
  int height_px = 0;                // picture rows
  int rows_per_line = 1;            // picture rows one sync-to-sync line carries (2 for PD)
  double line_ms = 0;               // sync start to next sync start
  double sync_ms = 0;               // 1200 Hz line sync
  double porch_ms = 0;              // 1500 Hz after the sync (Scottie: between sync and red)
  double gap_ms = 0;                // 1500 Hz separator between colour scans (Scottie, Martin, Pasokon)
  double scan_ms = 0;               // one luminance or colour scan
  double chroma_gap_ms = 0;         // Robot colour: separator before a colour-difference scan
  double chroma_porch_ms = 0;       // Robot colour: 1900 Hz porch before a colour-difference scan
  double chroma_scan_ms = 0;        // Robot colour: one colour-difference scan
  bool chroma_every_line = false;   // Robot colour: R-Y and B-Y in every line (24, 72), else alternating
  double first_sync_ms = 0;         // Scottie: an extra sync before the first line, as the widely
                                    // used senders send it after the VIS (0: none)
  double start_tone_ms = 0;         // AVT: a white (2300 Hz) start header whose onset lies this long
                                    // before the first scan (0: none)
  SstvLayout layout = SstvLayout::kRobotGrey;
  ColourSpace colour = ColourSpace::kGrey;
};

// The station's own sends of a few modes differ from the public timings. Each is a mode of its
// own, reported under the name of the table's mode it varies, and told from it as `found` says.
enum class VariantFound {
  kFromSyncs,      // looked for beside the table's modes in pictures found from their syncs alone
  kBySyncLength,   // also after the mode's header: told by its syncs' length and line period
  kAfterHeader,    // its picture follows the header of the code in `mode.vis` (another mode's)
};

struct SstvVariant {
  SstvMode mode;
  VariantFound found;
};

// What one segment of a line carries.
enum class Component { kTone, kY, kCr /* R-Y */, kCb /* B-Y */, kR, kG, kB };

struct LineSegment {
  Component what;      // kTone: a steady tone of `hz`; otherwise a scan of width_px values
  double hz;           // kTone only
  double start_ms;     // from the start of the line's sync (negative: sent before the sync,
                       // as Scottie's green and blue); AVT: from the line's start
  double length_ms;
  int row;             // the picture row within the line a scan belongs to (PD: 0 or 1)
};

// Every mode, in the order --list-modes prints them.
std::span<const SstvMode> AllSstvModes();
const SstvMode* FindSstvMode(std::string_view name);
// By the 7-bit code read from a header; nullptr for a code no mode has.
const SstvMode* FindSstvModeByVis(int vis);
// The station's variants, in the order the decoder looks for them.
std::span<const SstvVariant> StationVariants();

// The segments of transmitted line `line` (0-based, sync-to-sync lines; a PD line holds two rows)
// in sending order. Their lengths add up to line_ms; Scottie's first segments start before the
// sync (start_ms < 0).
std::vector<LineSegment> LineSegments(const SstvMode& mode, int line);
// Transmitted lines of a picture (height_px / rows_per_line).
int LinesOf(const SstvMode& mode);
// Where in a line's layout the sync begins, ms from the line's first segment (Scottie: after green
// and blue; 0 for the others).
double SyncOffsetMs(const SstvMode& mode);

// The VIS byte as sent: the 7-bit code with the parity bit as bit 7.
int VisByte(const SstvMode& mode);

// Value 0..255 to frequency and back (the mapping every scan uses).
constexpr double HzOfValue(double value) { return kBlackHz + value * (kWhiteHz - kBlackHz) / 255.0; }
constexpr double ValueOfHz(double hz) { return (hz - kBlackHz) * 255.0 / (kWhiteHz - kBlackHz); }

// BT.601 studio-level conversions for the kYCbCr modes, components 0..255 (not rounded, not
// clipped: the caller rounds and clips).
struct Ycc { double y, cb, cr; };
struct Rgb { double r, g, b; };
Ycc RgbToYcc(Rgb rgb);
Rgb YccToRgb(Ycc ycc);

}  // namespace morvik::modes
