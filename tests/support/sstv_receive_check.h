#pragma once
// Checks a received SSTV picture against the recording it came from. The receive functions'
// tick counts place every sample in time (after each line sync, or after the start and the
// header for the modes timed from their start); the recording tells what the shown scan carried
// at that instant; the screen is laid out from those greys as the receive function lays out its
// samples, smoothing included.
#include <cstdint>
#include <vector>

#include "support/sstv_signal.h"

namespace morvik::test {

struct SstvReceiveModel {
  enum class Layout { kOne, kTriple, kBlock };  // a pixel a sample, 3 from 2, 2 x 2 blocks
  const char* name;
  SstvMode mode;
  std::uint8_t code;  // SstvFunction
  Layout layout;
  int first_x, last_x;  // the picture columns
  int samples;          // samples a line
  int skip_ticks;       // ticks between the sync's end and the first sample
  int lines;            // lines taken: 200, or 100 for the blocks
};

// The eight receive functions, menu keys 1..7 and S.
const std::vector<SstvReceiveModel>& SstvReceiveModels();
const SstvReceiveModel& SstvReceiveModelFor(std::uint8_t code);

struct SstvMatch {
  double mean_error = 1e9;  // mean absolute grey difference (0..60 scale) where sent picture shows
  double coverage = 0;      // share of the picture columns' pixels that show sent picture
  int first_sync = 0;       // the sent line sync that row 0 follows; negative: the first rows
                            // follow tones of the VIS header
  double latency_ticks = 0; // the level's rise behind the end of a sync (or the header's onset)
  int sent_from_x = 0, sent_to_x = 0;  // columns of row 100 that show sent picture
};

// The best match over the first sync taken (the engine decodes no VIS, so the header's own
// 1200 and 1100 Hz tones may pass for syncs) and the latency, -1 to 1.5 ticks.
SstvMatch MatchReceivedPicture(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen);

// The screen the receive function leaves when every sample reads exactly what was sent, for row 0
// following sent line sync `first_sync` and the level's rise `latency_ticks` behind the signal;
// -1 where a pixel shows no sent picture.
std::vector<double> ExpectedScreen(const SstvReceiveModel& m, const SstvSignal& s, int first_sync,
                                   double latency_ticks);

// The picture's horizontal drift against the sent lines, from the picture alone: for every line
// the shift that best lines it up with the sent line on the sent line clock, fitted by a straight
// line. Screen pixels per 100 lines; positive when later lines lie further left.
double SlantPer100Lines(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen,
                        const SstvMatch& at);

}  // namespace morvik::test
