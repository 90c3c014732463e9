#pragma once
// The picture band taken out as a complex signal, from a low-pass prototype.
#include <vector>

namespace morvik {

// The middle of the 1100..2300 Hz signal band: the VIS bits, sync, black and white.
constexpr double kBandCentreHz = 1700.0;

// Taps of a complex band-pass around kBandCentreHz made from a low-pass prototype: the real and
// the imaginary part, scaled so that a real tone of amplitude A comes out with magnitude A. The
// band is not mixed down: the output is the baseband signal times exp(j 2 pi centre t).
std::vector<std::vector<float>> BandPassTaps(const std::vector<float>& low_pass, double sample_rate);

}  // namespace morvik
