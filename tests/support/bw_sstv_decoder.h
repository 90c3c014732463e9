#pragma once
// An SSTV receiver for the 8- and 36-second black-and-white modes, written from the public mode
// conventions alone: a VIS header of 30 ms bits (1200 Hz start and stop bits, data bits least
// significant first, 1100 Hz for a one and 1300 Hz for a zero, even parity in the eighth bit),
// then lines that each begin with a 1200 Hz sync pulse and scan black (1500 Hz) to white
// (2300 Hz) from left to right. VIS 2 is 120 lines in 8 seconds, VIS 14 240 lines in 36 seconds.
// It looks at nothing but the audio.
#include <optional>
#include <vector>

namespace morvik::test {

// Instantaneous frequency of every sample: the signal is mixed down around 1900 Hz, low-passed
// and the phase step between samples read off. Samples without signal (far below the loudest
// part of the recording) read 0.
std::vector<double> FrequencyTrack(const std::vector<float>& samples, int sample_rate);

// A stretch of steady tone: the frequency class it was matched to (0 for silence) and where it
// lies, in seconds. Each sample is matched to the nearest class; the glide through a class in
// between, shorter than `min_seconds`, is shared out between its neighbours; then each edge is
// put where the frequency crosses halfway between the two tones it joins.
struct ToneRun {
  double hz;
  double start, seconds;
  double End() const { return start + seconds; }
};
std::vector<ToneRun> SplitToneRuns(const std::vector<double>& track, int sample_rate,
                                   const std::vector<double>& classes_hz, double min_seconds = 0.002);

struct BwSstvMode {
  int vis_code;
  int lines;
  double line_seconds;
};
// The two black-and-white modes this receiver knows, by VIS code.
const BwSstvMode* FindBwSstvMode(int vis_code);

struct BwSstvPicture {
  int vis_code = -1;
  bool parity_ok = false;
  double vis_start = 0;   // start of the start bit, seconds
  int width = 0;          // columns across each line's scan
  std::vector<double> sync_ends;  // where each line's scan begins, seconds
  std::vector<double> scan_seconds;
  std::vector<double> grey;       // lines x width, 0 black .. 1 white, row by row
  int Lines() const { return static_cast<int>(sync_ends.size()); }
  double At(int line, int column) const { return grey[static_cast<std::size_t>(line * width + column)]; }
};

// Finds the VIS header, then reads up to the mode's number of lines, each from the end of its
// sync pulse to the start of the next one (the last line as long as the one before), sampled
// at `width` evenly spaced columns. Empty when no VIS header of a known mode is found.
std::optional<BwSstvPicture> DecodeBwSstv(const std::vector<float>& samples, int sample_rate, int width = 320);

}  // namespace morvik::test
