#pragma once
// Where each row of a received SSTV picture came from: which sent line it shows and how far it
// is shifted sideways. Lost lines (a missed sync: the rows after it show lines one later) and
// torn rows (a false sync starts a row in mid-line) show in it, where a whole-picture error
// figure only grows. Also the same for an off-air recording against a reference decode.
#include <cstdint>
#include <vector>

#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"

namespace morvik::test {

struct RowPlacement {
  int rows = 0;          // rows the picture should fill: those the clean placement fills
  int lines_lost = 0;    // sent lines no row shows: a row showing line n + 2 after one showing n
  int rows_extra = 0;    // rows that repeat a line or show none: a row showing n after n
  int rows_in_place = 0; // rows showing their own line (or one either side) within 1 pixel sideways,
                         // their own line being where most rows' lines lie
  double InPlace() const { return rows ? static_cast<double>(rows_in_place) / rows : 0.0; }
};

// Against the clean picture's placement `clean` (its first sync and latency, from
// MeasureSstvFidelity on a clean recording): for every row the sent line (as a count of lines
// after the clean row's own, -40..40) and the sideways shift (-10..10 pixels) that fit it best,
// chosen along the rows so that the line changes only where the rows show it does; a row's fit
// is the mean of its closest 70 % of pixels, so that a crash over part of it still lets it be
// placed. Rows of noise (a fade) follow the rows around them. "Within 1 pixel" is within one of
// the mode's pixels (2 screen pixels for Robot B/W 8's blocks). Unwritten rows at the bottom count as lost lines.
RowPlacement PlaceRows(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen,
                       const SstvMatch& clean);

// A received picture against a reference decode (grey 0..255, `width` x `height`, covering the
// sent scan's width): the reference columns mapped onto the picture columns by the scale and
// offset that fit best, then every row correlated with the reference row at one fitted offset.
struct ReferenceMatch {
  int rows = 0;             // rows the picture filled
  int lines_lost = 0;       // from the best reference row of each row, as in PlaceRows
  int rows_matching = 0;    // rows whose correlation with their reference row passes 0.5
  int row_offset = 0;       // reference row of screen row 0
  double x0 = 0, x_scale = 0;  // screen column of reference column c: x0 + x_scale c
  double Matching() const { return rows ? static_cast<double>(rows_matching) / rows : 0.0; }
};
ReferenceMatch MatchReference(const SstvReceiveModel& m, const std::uint8_t* screen, const std::vector<double>& ref,
                              int width, int height);

}  // namespace morvik::test
