#pragma once
// The line morvik-decode prints for each picture: plain text, or one JSON object.
#include <string>

#include "decode/events.h"

namespace morvik::decode_app {

struct PictureReport {
  std::string file;   // the recording as given, or the capture device
  int index = 0;      // 1, 2, ... in that recording
  decode::PictureStart start;
  decode::PictureEnd end;
  int width = 0, height = 0;  // of the PNG
  std::string png;    // its path; empty when none was written
};

// "rec.wav  01  robot36  12.4-48.6 s  240 lines  complete 1.00  clock +0.0 ppm  offset +2.5 Hz  SNR 23.4 dB
//  out/rec-01-robot36.png" (charts add "IOC 576  120 lpm").
std::string TextLine(const PictureReport& r);
// {"file":..., "index":..., "mode":..., "vis":..., "start_s":..., "end_s":..., "lines":..., "complete":...,
//  "width":..., "height":..., "clock_ppm":..., "offset_hz":..., "snr_db":..., "png":...} with
//  "ioc" and "lpm" for charts. A figure that is not a finite number is null.
std::string JsonLine(const PictureReport& r);

// A JSON string literal; bytes that are not UTF-8 are taken as Latin-1.
std::string JsonString(const std::string& text);

}  // namespace morvik::decode_app
