#pragma once
// A line sync found by its energy near the sync tone over its whole length (a matched filter):
// where a sync's frequency, read a millisecond at a time, is lost in the noise (0 dB in 3 kHz and
// below), the band signal turned down by the sync tone and summed coherently over 5 ms pieces
// still holds the sync far above the noise near the tone and above what the video (300 Hz and
// more higher) leaks there. The energy is held against the median of the same window's over the
// rest of the line: band noise, speech or a carrier at the sync tone raise both alike; and against
// the window's whole band power (where the signal stops within the line, the rest of it is quiet).
#include <optional>

#include "decode/sample_store.h"

namespace morvik::decode {

struct MatchedSyncSearch {
  double predicted = 0;  // where the sync's start is expected (working samples)
  double tolerance = 0;  // looked for this far either side
  double length = 0;     // the sync's length (working samples)
  double hz = 0;         // the sync tone as received
  double line_from = 0, line_to = 0;  // the line the floor is measured over (the searched part left out)
};

struct MatchedSync {
  double start = 0;     // the sync's start: where the window holds the most energy near the tone
  double contrast = 0;  // that energy over the median of the window's on the rest of the line
  double share = 0;     // the share of the window's band power that lies near the tone
  double loudness = 0;  // the window's mean band power over the line's median (a static crash: many times)
};

// Nothing where the store does not hold the line and the search.
std::optional<MatchedSync> FindMatchedSync(const SampleStore& store, const MatchedSyncSearch& s);

}  // namespace morvik::decode
