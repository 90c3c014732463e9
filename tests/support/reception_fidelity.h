#pragma once
// How faithfully a recording comes through the real interface box and the real receive engine:
// receives a recording file with a chosen demodulator design and scores the picture on its
// flat areas, where noise, not the picture's own detail, decides the error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/box/demodulator.h"
#include "platform/box/sync_conditioner.h"
#include "support/fax_signal.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"

namespace morvik::test {

// Flat grey patches, 20 to 48 pixels wide and 16 to 40 rows high, with large steps between
// neighbours; greys from black to white.
RgbPicture FlatPatchCard(int width = 320, int height = 256);

// The signal's timeline as a sound card whose clock runs `ppm` fast records it.
SstvSignal StretchedTimeline(const SstvSignal& s, double ppm);
// The picture as it should come out of such a recording: every scan where the mark the receive
// function times it from fell (its line's sync; for key S the first sync, for Amiga AVT the
// start header), and its pixels on the true clock after that mark. Against this, a picture that
// slants because its lines run on the box's clock shows its slant as error.
SstvSignal AnchoredTimeline(const SstvReceiveModel& m, const SstvSignal& s, double ppm);

// Receives the recording `wav` with SstvFunction `code` through the box (its clock correction
// `box_clock_ppm` and demodulator `design`), started `start_seconds` into the recording.
// Returns the 64000 bytes of the SstvScreen, 201 where nothing was written.
std::vector<std::uint8_t> ReceiveSstvRecording(const std::string& wav, std::uint8_t code, double start_seconds,
                                               double box_clock_ppm, const DemodulatorFactory& design,
                                               SyncReading sync = SyncReading::kQualified);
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

// ---- fax ----

// The recording for a fax key: MORVIK with start signal and phasing for auto start; for manual
// start white carrier and then the picture lines, as when the key is pressed at the end of the
// phasing; weather fax with its start tone and phasing. `first_tick`: where row 0's first
// sample falls on a clean signal.
struct FaxRecording {
  ToneSchedule sent;
  double first_tick = 0.0;
};
FaxRecording MakeFaxRecording(std::uint8_t code, const GreyPicture& card);

// Receives the recording `wav` with FaxFunction `code` through the box. Returns the 512 x 480
// attributes of the PictureArea, kUnwrittenFaxPixel where nothing was drawn.
std::vector<std::uint8_t> ReceiveFaxRecording(const std::string& wav, std::uint8_t code, double box_clock_ppm,
                                              const DemodulatorFactory& design,
                                              SyncReading sync = SyncReading::kQualified);
constexpr std::uint8_t kUnwrittenFaxPixel = 99;

struct FaxFidelity {
  double within_one_step = 0.0;  // share of the flat pixels no more than one grey step off
  double flat_error = 1e9;       // mean absolute grey-step difference (of 15) over them
  long flat_pixels = 0;
  int rows = 0;          // rows that show sent lines
  int rows_skipped = 0;  // line-triggered rows whose line follows a sync that was not heard
  double start_lines = 0.0;  // row 0 against `nominal_first_tick`, in lines: late when positive
};

// Compares a received picture with the schedule that was sent, on the true clock. Every
// sample's instant follows from the receive function's tick counts once the first row is
// placed: crystal-locked rows 522 ticks apart, weather-fax rows on their 8-second groups, and a
// line-triggered row wherever its sync ended (found row by row, a line or three later when
// syncs were missed). So a picture that slants because its lines run on a wrong clock shows its
// slant as error. Row 0 may lie anywhere in the recording. A pixel is flat when the grey sent 2 ticks either side of it is its own (4
// for weather fax).
FaxFidelity MeasureFaxFidelity(std::uint8_t code, const std::vector<std::uint8_t>& received, const ToneSchedule& sent,
                               double nominal_first_tick);

}  // namespace morvik::test
