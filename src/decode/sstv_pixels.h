#pragma once
// Pixel values of one scan, each taken at its true instant: the mean frequency over a window
// centred on the pixel's centre, as wide as the pixel (wider in noise), corrected by the tuning
// offset and mapped 1500..2300 Hz to 0..255.
#include <cstdint>
#include <span>

#include "decode/sstv_store.h"

namespace morvik::decode {

struct ScanPlace {
  double start = 0;     // position of the scan's first edge (working samples, fractional)
  double length = 0;    // positions the scan lasts
};

// Fills `out` (its size: the pixels of the scan). `smoothing`: the window in pixel times (1: one
// pixel). Positions outside the store give black.
void SampleScan(const SampleStore& store, ScanPlace scan, double smoothing, double offset_hz,
                std::span<std::uint8_t> out);

// How wide a pixel's window is for a band SNR (dB in 3 kHz): one pixel on a clean signal, up to
// two in heavy noise, where the lost detail costs less than the noise does.
double SmoothingForSnr(double snr_db);

}  // namespace morvik::decode
