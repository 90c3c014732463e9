#pragma once
// The demodulator designs the box's delay line was measured against (bench/fidelity): kept for
// the benchmarks and tests, not built into the program.
#include <memory>

#include "platform/box/demodulator.h"

namespace morvik {

// Mixes the band down to baseband around 1700 Hz (the middle of 1100..2300 Hz), low-pass
// filters and decimates it to 4..8 kHz, and takes the phase step between successive
// baseband samples (liquid-dsp's frequency demodulator), averaged over a quarter of a tick.
struct QuadratureSettings {
  double average_seconds = 128e-6;
};
std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate, const QuadratureSettings& settings);
std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate);

// Band-pass filters the input and times its zero crossings (linear interpolation between
// samples): the frequency is the half-periods between the first and last crossing in a window.
struct ZeroCrossingSettings {
  double low_hz = 1000.0, high_hz = 2600.0;  // band-pass edges
  int order = 2;
  double window_seconds = 512e-6;
};
std::unique_ptr<Demodulator> CreateZeroCrossingDemodulator(double sample_rate, const ZeroCrossingSettings& settings);

// Low-pass filters and decimates the input, makes it analytic with a Hilbert transformer and
// averages the phase step between successive samples over a raised-cosine window.
struct HilbertSettings {
  double min_working_rate_hz = 6000.0;
  double high_hz = 2700.0, transition_hz = 1000.0;  // anti-alias low-pass before the transformer
  double low_hz = 400.0;                            // where the transformer's response falls off
  double window_seconds = 512e-6;
};
std::unique_ptr<Demodulator> CreateHilbertDemodulator(double sample_rate, const HilbertSettings& settings);

}  // namespace morvik
