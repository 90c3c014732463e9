#pragma once
// A colour test card of flat patches (saturated and middle colours and a grey wedge) for
// measuring received SSTV pictures, and the fidelity score: the mean absolute RGB error, of 255,
// over the patches' interiors.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sstv_colour_signal.h"

namespace morvik::test {

// A flat patch, in fractions of the picture's width and height (so it applies to a picture of
// any size), with its colour.
struct FlatArea {
  std::string name;
  double x0, y0, x1, y1;  // [x0, x1) x [y0, y1), 0..1
  std::array<std::uint8_t, 3> rgb;
};

struct ColourTestCard {
  RgbImage picture;
  std::vector<FlatArea> areas;
};

// Eight columns by three rows of patches: eight saturated colours (primaries, secondaries,
// orange, violet), eight middle colours, eight grey steps from black to white. At the smallest
// mode size (320 x 120) each patch is 40 pixels by 40 lines, so even the half-resolution colour
// differences span many samples.
ColourTestCard MakeColourTestCard(int width, int height);
ColourTestCard MakeColourTestCard(ColourMode mode);  // at the mode's picture size

// The luminance (0.299 R + 0.587 G + 0.114 B) of every pixel in all three components: what a
// black-and-white mode can carry of a colour picture, to score its decode against.
RgbImage Greyscale(const RgbImage& picture);
// What a mode can carry of a picture: its Greyscale for the Robot B/W modes, else the picture.
RgbImage CarriedBy(ColourMode mode, const RgbImage& picture);

struct FlatAreaScore {
  double mean_error = 0;             // over every interior pixel and component of every area, 0..255
  std::vector<double> area_errors;   // per area, in the order given (-1: no interior pixel scored)
  long pixels = 0;                   // interior pixels scored
};

struct FlatAreaScoring {
  // Left out around each patch's edge, as a fraction of the patch's width and height (on each
  // side), and at least `min_margin_pixels`.
  double margin_fraction = 0.2;
  int min_margin_pixels = 2;
  // Rows of the decoded picture scored: [first_row, end_row); -1: to the bottom. A picture
  // entered partway is scored on the rows it has.
  int first_row = 0, end_row = -1;
};

// Mean absolute error between the sent and the decoded picture over the interiors of `areas`.
// The two pictures may differ in size: each decoded pixel is compared with the sent pixel at the
// same fraction of the picture.
FlatAreaScore ScoreFlatAreas(const RgbImage& sent, const RgbImage& decoded, const std::vector<FlatArea>& areas,
                             const FlatAreaScoring& scoring = {});

}  // namespace morvik::test
