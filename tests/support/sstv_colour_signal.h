#pragma once
// Colour SSTV recordings of a known picture in every mode morvik-decode receives, built from the
// public mode timings and nothing of the decoder under test. Where the senders in wide use
// differ, each mode goes out the way the most common one puts it on the air (the layouts are
// listed beside the table in the .cpp, each with its source); the value mapping and the colour
// matrix of the luminance/colour-difference modes can be switched between the variants on the air.
//
//   RgbImage picture = ...;                           // any size: sampled at the mode's grid
//   ColourSignalOptions o;  o.sample_rate = 11025;
//   ColourSignal s = MakeColourSignal(ColourMode::kMartin1, picture, o);
//   WriteWav("m1.wav", s.samples, s.sample_rate);
//
// Signal: optional 8 x 100 ms calibration tones, the VIS header (1900 Hz leader 300 ms, 1200 Hz
// break 10 ms, leader 300 ms, 1200 Hz start bit, seven data bits least significant first and a
// parity bit, even but odd for Robot B/W 12, 1100 Hz for a one and 1300 Hz for a zero, 1200 Hz stop
// bit, 30 ms each), then the picture lines (Scottie: after a 9 ms start sync; avt94: after the
// station's white start header). Robot 12/36 send R-Y on even and B-Y on odd lines, each the mean
// of the line pair; PD sends the pair's mean colour differences. Every tone runs on from the phase
// of the one before, and every segment edge is placed on one absolute clock (line k starts exactly
// at picture_start + k x line period, each pixel at its exact share of its scan), rounded to the
// nearest sample: no drift, however long.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik::test {

enum class ColourMode {
  kRobot12, kRobot24, kRobot36, kRobot72,
  kRobotBw8, kRobotBw12, kRobotBw24, kRobotBw36,
  kScottie1, kScottie2, kScottieDx,
  kMartin1, kMartin2,
  kPd50, kPd90, kPd120, kPd160, kPd180, kPd240, kPd290,
  kSc2_180,
  kP3, kP5, kP7,
  kAvt94,
};

// How the mode carries its colour.
enum class ColourFamily {
  kRobotColour,  // luminance, then colour difference(s) every line or alternating
  kRobotBw,      // one luminance scan a line
  kScottie,      // green, blue, sync, red
  kMartin,       // sync, green, blue, red
  kPd,           // sync, Y of line n, R-Y, B-Y (shared), Y of line n+1
  kRgb,          // sync, red, green, blue (Wraase SC2, Pasokon)
  kAvt,          // red, green, blue with no line sync, timed from a start header
};

struct ColourModeInfo {
  ColourMode mode;
  const char* name;       // as morvik-decode's --list-modes prints it: "robot36", "sc2-180", ...
  int vis_code;           // the seven-bit mode number (avt94: 72, the AVT 94 code; the station's own
                          // generator sends 76 there, which is Scottie DX's)
  bool vis_odd_parity;    // Robot B/W 12 is sent with odd parity
  ColourFamily family;
  int width, height;      // picture size, pixels x lines
  int lines_per_sync;     // 2 for PD, else 1
  double sync_seconds;    // line sync pulse (0: none)
  double line_seconds;    // period from one sync to the next (PD: one sync per two lines; AVT: a line)
};

// Every mode, in ColourMode order.
const std::vector<ColourModeInfo>& ColourModes();
const ColourModeInfo& ColourModeOf(ColourMode mode);
// The mode of that --list-modes name, or nothing.
std::optional<ColourMode> ColourModeNamed(const std::string& name);

// An 8-bit RGB picture, row by row, three bytes a pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}
  std::uint8_t* At(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Value (0..255) to frequency.
enum class ValueMapping {
  k800Over255,  // 1500 + 800 v / 255 Hz: 255 -> 2300 Hz (the Linux sender, the scripted senders)
  k800Over256,  // 1500 + floor(800 v / 256) Hz: 255 -> 2296 Hz, 128 -> 1900 Hz (the common Windows sender)
};

// RGB to luminance and colour differences for the Robot colour, Robot B/W and PD modes.
enum class ColourMatrix {
  kStudio,     // BT.601 studio levels, Y 16..235, Cr/Cb 16..240 around 128 (the common Windows
               // sender and the Android one): white sends Y = 235
  kFullRange,  // JFIF full range, Y 0..255, Cr = 128 + (R-Y)/1.402, Cb = 128 + (B-Y)/1.772
};

struct ColourSignalOptions {
  int sample_rate = 48000;
  double amplitude = 0.5;          // of every tone, full scale 1
  double lead_in_seconds = 0.5;    // silence before everything
  double tail_seconds = 0.5;       // silence after the last line
  bool vis = true;                 // VIS header before the picture (never when starting partway)
  int vis_code = -1;               // -1: the mode's own; else this seven-bit code
  int vis_flip_bit = -1;           // 0..7: that header bit (7 = parity) sent inverted
  bool calibration_tones = false;  // 1900/1500/1900/1500/2300/1500/2300/1500 Hz, 100 ms each, first
  bool scottie_start_sync = true;  // the 9 ms sync before Scottie's first line (sent by the common
                                   // Windows sender; the Linux and scripted senders leave it out)
  ValueMapping mapping = ValueMapping::k800Over255;
  ColourMatrix matrix = ColourMatrix::kStudio;
  // Start partway: the signal begins `start_fraction` of the way through the picture's lines
  // (rounded down to a sync group), plus `start_offset_seconds` into that line; the header (and
  // Scottie's start sync) are then not sent. 0: the whole picture.
  double start_fraction = 0;
  double start_offset_seconds = 0;
  int lines = -1;                  // lines sent (from the first one sent); -1: to the end
};

struct ColourSignal {
  ColourMode mode{};
  int sample_rate = 0;
  std::vector<float> samples;
  double vis_start = -1;        // seconds: start of the VIS leader (-1: no header)
  double vis_end = -1;          // end of the stop bit
  double picture_start = 0;     // instant line 0 starts (its first segment); before 0 or before
                                // the lead-in when the signal starts partway
  double line_seconds = 0;      // period of one sync group (PD: two lines)
  int first_line = 0;           // first picture line sent (0 unless started partway)
  int first_whole_line = 0;     // first line whose every segment is in the recording
  int end_line = 0;             // one past the last line sent
  double end = 0;               // seconds: end of the last line
  std::vector<double> sync_starts;  // seconds: every line sync sent (Scottie's start sync too)

  // Where picture line `line` starts (its first segment).
  double LineStart(int line) const;
  double Seconds() const { return static_cast<double>(samples.size()) / sample_rate; }
};

ColourSignal MakeColourSignal(ColourMode mode, const RgbImage& picture, const ColourSignalOptions& options = {});

// The frequency a value is sent on.
double ValueHz(double value, ValueMapping mapping);
// Y, Cr (R-Y), Cb (B-Y), each 0..255 (clipped), of an RGB pixel as the matrix sends it.
std::array<double, 3> ToYCrCb(const std::uint8_t* rgb, ColourMatrix matrix);

}  // namespace morvik::test
