#pragma once
// Pictures into and out of the station's screens: RGB to the SSTV greys 0..60 and the 16 fax
// grey steps (by luminance), and the screens back to grey pictures as the station's palettes
// show them.
#include "picture/image.h"
#include "picture/station_files.h"

namespace morvik::picture {

// Luminance 0..255 of an 8-bit sRGB pixel (weights 0.299, 0.587, 0.114).
double Luminance(const std::uint8_t* rgb);

// An RGB picture of area.columns x area.rows put where that SSTV send reads it, on a freshly
// prepared screen. In the 8-second area each sent pixel also fills the unsent pixel to its
// right and the row below it, so the screen shows the picture whole.
SstvWindow StvScreenOf(const Image& rgb, const SstvSendArea& area);

// A 512 x 480 RGB picture in the fax grey steps 0..15, rounded to the nearest step or spread
// by Floyd-Steinberg error diffusion.
Image FaxStepsOf(const Image& rgb, bool dither);

// The picture on an SSTV screen without the key legend and the black band beside it: rows
// 0..199 from the column where the picture begins (64, where the 36-second send and the fax
// conversion put it, or further left where a reception put one: 57, 44, 37 or 15) to column 319;
// index n as grey n of 63, indices above 63 as white.
Image PictureOfStvScreen(const SstvWindow& screen);
// Fax grey steps as the station shows them: step k is grey 4k of 63.
Image PictureOfFaxSteps(const Image& steps);

// Each pixel repeated factor x factor times.
Image Magnify(const Image& image, int factor);

}  // namespace morvik::picture
