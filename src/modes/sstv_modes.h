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
// The narrow modes' tones: sync 1900 Hz, video 2044..2300 Hz.
constexpr double kNarrowSyncHz = 1900.0;
constexpr double kNarrowBlackHz = 2044.0;
// Frequency-shift keyed symbols (the narrow modes' header, the FSK ID after a picture): six bits
// of 22 ms a symbol, least significant first, 1900 Hz for a one, 2100 Hz for a zero.
constexpr double kFskOneHz = 1900.0;
constexpr double kFskZeroHz = 2100.0;
constexpr double kFskBitMs = 22.0;
constexpr int kFskSymbolBits = 6;
// VIS header: leader, break, leader, start bit, seven data bits (least significant first), parity
// bit, stop bit.
constexpr double kVisLeaderMs = 300.0;
constexpr double kVisBreakMs = 10.0;
constexpr double kVisBitMs = 30.0;
constexpr int kVisDataBits = 7;
// The 16-bit header: sixteen data bits between the same start and stop bits, the low byte always
// 0x23 (its parity odd, so that an 8-bit reader passes it by), the high byte the mode.
constexpr int kVisExtendedLow = 0x23;
constexpr int kVisExtendedBits = 16;
// The narrow modes' header: 1900 Hz 300 ms, 2100 Hz 100 ms, a 1900 Hz start bit of 22 ms, then
// the symbols 0x2D, 0x15, N, N xor 0x15 (N the mode).
constexpr double kNarrowLeaderMs = 300.0;
constexpr double kNarrowBreakMs = 100.0;
constexpr int kNarrowSymbols = 4;
constexpr int NarrowVis(int n) { return 0x2D | 0x15 << 6 | n << 12 | (n ^ 0x15) << 18; }

// How a mode's code goes out.
enum class VisForm {
  kSeven,    // seven data bits and a parity bit (codes 0..127)
  kSixteen,  // sixteen data bits (codes 0x100..0xffff, low byte kVisExtendedLow)
  kNarrow,   // four FSK symbols (NarrowVis(n))
};
constexpr VisForm FormOfVis(int code) {
  return code < 0x100 ? VisForm::kSeven : code < 0x10000 ? VisForm::kSixteen : VisForm::kNarrow;
}

// How one transmitted line is laid out (segments in sending order):
enum class SstvLayout {
  kRobotColour,  // sync, porch, Y, then per colour-difference scan: gap (1500 Hz before R-Y, 2300
                 // before B-Y), 1900 Hz porch, scan. One chroma scan a line alternating R-Y (even
                 // lines) and B-Y (odd), or both every line (see chroma_every_line). MR and ML:
                 // no gaps or porches, a hold of the last pixel after every scan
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
  int vis = -1;                     // VIS code (see VisForm); -1: none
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
  double hold_ms = 0;               // MR, ML: the last pixel of each scan held this long after it
  double sync_hz = kSyncHz;         // line sync; the narrow modes send theirs at 1900 Hz
  double black_hz = kBlackHz;       // value 0; porches (narrow modes: 2044 Hz)
  double white_hz = kWhiteHz;       // value 255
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
// kHold: the scan before it goes on at its last pixel's frequency.
enum class Component { kTone, kHold, kY, kCr /* R-Y */, kCb /* B-Y */, kR, kG, kB };
constexpr bool IsScan(Component c) { return c != Component::kTone && c != Component::kHold; }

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
// By name, in any case.
const SstvMode* FindSstvMode(std::string_view name);
// By the code read from a header; nullptr for a code no mode has.
const SstvMode* FindSstvModeByVis(int vis);
// The station's variants, in the order the decoder looks for them.
std::span<const SstvVariant> StationVariants();

// The segments of transmitted line `line` (0-based, sync-to-sync lines; a PD line holds two rows)
// in sending order. Their lengths add up to line_ms; Scottie's first segments start before the
// sync (start_ms < 0).
std::vector<LineSegment> LineSegments(const SstvMode& mode, int line);
// Transmitted lines of a picture (height_px / rows_per_line).
int LinesOf(const SstvMode& mode);
// How many rows on screen one picture row takes so the picture shows at 4:3, as receivers show
// it: 2 for the 120-line modes (320 x 120 shown 320 x 240), 1 for the others.
int ShownRowsPerRow(const SstvMode& mode);
// Where in a line's layout the sync begins, ms from the line's first segment (Scottie: after green
// and blue; 0 for the others).
double SyncOffsetMs(const SstvMode& mode);

// The header's bits as sent: a 7-bit code with the parity bit as bit 7; a 16-bit or narrow code
// as it is.
int VisByte(const SstvMode& mode);

// Value 0..255 to frequency and back (the mapping every wide mode's scans use).
constexpr double HzOfValue(double value) { return kBlackHz + value * (kWhiteHz - kBlackHz) / 255.0; }
constexpr double ValueOfHz(double hz) { return (hz - kBlackHz) * 255.0 / (kWhiteHz - kBlackHz); }
// The same for any mode's video band.
constexpr double HzOfValue(const SstvMode& m, double value) {
  return m.black_hz + value * (m.white_hz - m.black_hz) / 255.0;
}

// The luminance scale of the kYCbCr and kGrey modes, which senders disagree on.
enum class Levels {
  kStudio,  // ITU-R BT.601 studio levels: Y 16..235, Cb/Cr 16..240 around 128
  kFull,    // full range (as JPEG's): Y 0..255, Cb/Cr 0..255 around 128
};
std::string_view LevelsName(Levels levels);  // "studio", "full"

// BT.601 conversions for the kYCbCr and kGrey modes, components 0..255 (not rounded, not clipped:
// the caller rounds and clips).
struct Ycc { double y, cb, cr; };
struct Rgb { double r, g, b; };
Ycc RgbToYcc(Rgb rgb, Levels levels = Levels::kStudio);
Rgb YccToRgb(Ycc ycc, Levels levels = Levels::kStudio);

}  // namespace morvik::modes
