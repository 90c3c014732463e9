#pragma once
// How faithfully a recording comes through the real interface box and the real receive engine:
// receives a recording file with a chosen demodulator design and scores the picture on its
// flat areas, where noise, not the picture's own detail, decides the error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/demodulator.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"

namespace morvik::test {

// Flat grey patches, 20 to 48 pixels wide and 16 to 40 rows high, with large steps between
// neighbours; greys from black to white.
RgbPicture FlatPatchCard(int width = 320, int height = 256);

// The signal's timeline as a sound card whose clock runs `ppm` fast records it.
SstvSignal StretchedTimeline(const SstvSignal& s, double ppm);

// Receives the recording `wav` with SstvFunction `code` through the box (its clock correction
// `box_clock_ppm` and demodulator `design`), started `start_seconds` into the recording.
// Returns the 64000 bytes of the SstvScreen, 201 where nothing was written.
std::vector<std::uint8_t> ReceiveSstvRecording(const std::string& wav, std::uint8_t code, double start_seconds,
                                               double box_clock_ppm, const DemodulatorFactory& design);
constexpr std::uint8_t kUnwrittenSstvPixel = 201;

// When a key's reception is started: key S (free-running) at the end of the VIS header, as the
// picture begins; the others at the start of the recording.
double SstvStartSeconds(const SstvReceiveModel& m, const SstvSignal& s);

struct SstvFidelity {
  double flat_error = 1e9;   // mean absolute grey difference (of 60) over the flat pixels
  double edge_error = 1e9;   // over the other pixels, within 3 columns or a row of a change
  double mean_error = 1e9;   // over every pixel that shows sent picture
  double coverage = 0.0;     // share of the picture columns' pixels that show sent picture
  long flat_pixels = 0;
  SstvMatch match;
};

// A pixel is flat when the expected screen holds its grey in the 7 columns and 3 rows around
// it; the expected screen is the best alignment of the received picture to the sent lines
// (row 0 may follow up to 16 false syncs heard in noise and in the header's tones).
SstvFidelity MeasureSstvFidelity(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen);

}  // namespace morvik::test
