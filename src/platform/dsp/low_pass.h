#pragma once
// Kaiser-windowed low-pass taps: the prototype of every band filter the demodulators and the
// decoders' front end use.
#include <cstddef>
#include <vector>

namespace morvik {

// Odd-length Kaiser low-pass with unit gain at 0 Hz: -6 dB at `cutoff_hz`, the stopband
// `transition_hz` wide around it. Its delay is (size - 1) / 2 samples.
std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db);
// The same with a given odd length.
std::vector<float> LowPassTapsOfLength(std::size_t length, double sample_rate, double cutoff_hz, float stopband_db);
// liquid_firdes_kaiser's low-pass (cutoff as a fraction of the sample rate, no fractional delay),
// computed in less time.
std::vector<float> KaiserLowPass(std::size_t length, float cutoff, float stopband_db);

}  // namespace morvik
