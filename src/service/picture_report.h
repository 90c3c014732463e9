#pragma once
// The line morvik-decode prints for each picture: plain text, or one JSON object.
#include <chrono>
#include <string>

#include "decode/events.h"

namespace morvik::service {

struct PictureReport {
  std::string file;   // the recording as given, or the live source's name
  bool live = false;  // from a live source (a device, a port, standard input) rather than a file
  int index = 0;      // 1, 2, ... in that recording
  decode::PictureStart start;
  decode::PictureEnd end;
  int width = 0, height = 0;  // of the PNG
  std::string png;    // its path; empty when none was written
  // The wall-clock times of the picture's start and end: for a live source when they were heard,
  // for a recording when they were decoded (less the audio read since).
  std::chrono::system_clock::time_point utc_start, utc_end;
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

}  // namespace morvik::service
