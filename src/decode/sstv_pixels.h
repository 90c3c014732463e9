#pragma once
// Pixel values of one scan, each taken at its true instant: the mean frequency over a window
// centred on the pixel's centre, as long as the pixel on a clean signal and longer in noise,
// corrected for the sound-card clock and the tuning offset and mapped 1500..2300 Hz to 0..255.
#include <cstdint>
#include <span>

#include "decode/sample_store.h"

namespace morvik::decode {

struct ScanPlace {
  double start = 0;     // position of the scan's first edge (working samples, fractional)
  double length = 0;    // positions the scan lasts
};

// A frequency as sent from one as measured: sent = (measured - offset) x scale. A sound card
// running fast by e reads every tone 1 / (1 + e) low; scale = 1 + e undoes it.
struct HzCorrection {
  double scale = 1.0;
  double offset_hz = 0.0;  // the tuning error as measured (before scaling)
  std::complex<double> noise_lag{};  // the noise's pull on each lag product (SampleStore::HzOver)
  double black_hz = 1500.0, white_hz = 2300.0;  // the mode's values 0 and 255
};

// What a line's pixels are trusted against: its syncs' S / (S + N) (1 where nothing is known).
struct LineLevel {
  double coherence = 1;
};

// Fills `out` (its size: the pixels of the scan); `window`: positions each pixel's mean spans.
// Positions outside the store give black. With `reliability` (as long as `out`), each pixel's
// trust in it, 0..255, from what its window shows: the coherence (the mean lag product's length
// over the mean band power, which a steady tone in noise of the line's level keeps near the
// line's S / (S + N) and a noisier stretch lowers), the band power against the 15 ms around it (a
// burst or a click raises it; a dropout lowers it, which counts where the line is noisy), and
// the mean frequency (none far outside black to white: no picture tone reads there); each pixel
// then takes the least trust of the windows within its own. Positions outside the store have none.
void SampleScan(const SampleStore& store, ScanPlace scan, double window, HzCorrection hz,
                std::span<std::uint8_t> out, std::span<std::uint8_t> reliability = {}, LineLevel level = {});

// How long (ms) a pixel's window is: the pixel itself on a clean signal; in noise, long enough
// that the noise in the mean stays near a fixed share of the value range (the noise of a mean
// frequency falls as its span grows), longer again for pictures sent as luminance and colour
// differences, whose conversion to RGB adds the noise of three scans.
double PixelWindowMs(double pixel_ms, double snr_db, bool colour_differences);

}  // namespace morvik::decode
