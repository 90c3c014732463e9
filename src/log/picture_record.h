#pragma once
// One received picture as the log keeps it: a row of the `pictures` table.
#include <cstdint>
#include <optional>
#include <string>

namespace morvik::log {

struct PictureRecord {
  std::int64_t id = 0;           // given by the log
  std::string source;            // the receiver's name ("hw:1", "udp:7355", a recording's name)
  std::string recording;         // the recording as given; empty when live
  int index = 0;                 // 1, 2, ... in that recording or source
  std::string mode;              // as --list-modes names it
  std::optional<int> vis;        // the VIS code read, when there was a header
  std::int64_t start_utc_ms = 0; // wall-clock start and end, milliseconds since 1970 (UTC)
  std::int64_t end_utc_ms = 0;
  std::optional<double> start_s, end_s;  // seconds into the stream
  int width = 0, height = 0;     // of the PNG
  int lines = 0;                 // rows received
  std::optional<double> complete;        // share of the mode's lines received, 0..1
  std::optional<double> clock_ppm, offset_hz, snr_db;
  std::string levels;            // "studio", "full" or empty
  std::string fskid;             // call sign sent after the picture, or empty
  int ioc = 0, lpm = 0;          // charts only
  std::string png;               // file name in the log's folder
  std::string thumb;             // thumbnail's path relative to the folder; empty when none
  bool missing = false;          // the PNG is no longer in the folder
};

// "2027-01-03T18:45:12.345Z"
std::string UtcText(std::int64_t utc_ms);
// The inverse for the same layout; nullopt for anything else.
std::optional<std::int64_t> ParseUtcText(const std::string& text);

}  // namespace morvik::log
