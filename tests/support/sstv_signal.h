#pragma once
// SSTV recordings of a known picture, built from the public timings of each mode: the VIS
// header (leader, break, start bit, seven data bits least significant first with even parity,
// stop bit), line sync pulses, porches and separators, and the colour or grey scans. Greys run
// 1500 Hz (black) to 2300 Hz (white). Alongside the audio the recording tells where every line
// sync ends and what the scan a receiver shows carries at any instant, so a received picture can
// be checked against what was sent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik::test {

enum class SstvMode { kRobotBw8, kRobotBw36, kRobotColour36, kRobotColour72, kScottie1, kScottie2, kAmigaAvt94 };

// A colour picture, components 0..1, row by row.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::array<float, 3>> px;
  const std::array<float, 3>& At(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
  std::array<float, 3>& At(int x, int y) { return px[static_cast<std::size_t>(y * width + x)]; }
};

// Gentle gradients with red, green and blue apart, so a shifted sample or a wrong scan shows
// while a sample a fraction of a pixel off costs little.
RgbPicture SmoothCard(int width = 320, int height = 256);
// A grey test card: a step wedge, bars, a circle, a fine grid and a dark label area with `label`
// written in the top left.
RgbPicture TestCard(const std::string& label, int width = 320, int height = 256);

struct SstvTiming {
  const char* name;
  int vis_code;
  int lines;
  int width;          // pixels of the shown scan
  double line_seconds;
};
const SstvTiming& TimingOf(SstvMode mode);

struct SstvSignalOptions {
  bool vis = true;            // VIS header before the picture
  bool vis_leader = true;     // false: the header's start bit follows the lead-in's silence at
                              // once (the station's own sends have no leader)
  double lead_in_seconds = 0.2;  // silence before everything
  double tail_seconds = 0.5;     // silence after the picture
  int lines = -1;             // lines to send; -1: the whole picture
  int syncs_kept = -1;        // line syncs sent; the later ones go out as black (1500 Hz); -1: all
  double amplitude = 0.5;
  // Robot B/W: a sender's own line and sync lengths in seconds (the station's B/W 8: 130 and 10
  // ticks of 512 us), the scan filling the rest; 0: the mode's.
  double bw_line_seconds = 0, bw_sync_seconds = 0;
};

struct SstvSignal {
  int sample_rate = 0;
  std::vector<float> samples;
  std::vector<double> sync_ends;  // seconds: the end of every line sync pulse sent, in order
  double header_start = 0;        // Amiga AVT: start of the bright start header run

  // One scan of the part of the signal a receiver shows (luminance, green or the whole line).
  struct Scan {
    double start, seconds;
    int line;
    std::vector<float> grey;  // per pixel, SSTV greys 0..60
  };
  std::vector<Scan> scans;

  // The SSTV grey (0..60) that the shown scan carries at t seconds, or nothing between scans.
  std::optional<double> GreyAt(double t) const;
  double Seconds() const { return static_cast<double>(samples.size()) / sample_rate; }
};

SstvSignal MakeSstvSignal(SstvMode mode, const RgbPicture& picture, int sample_rate,
                          const SstvSignalOptions& options = {});

}  // namespace morvik::test
