#pragma once
// The one Station record passed to the shell and the engines: the shared areas, the flags that
// live for the whole run, and the platform. No globals.
#include <array>
#include <cstdint>
#include <string>

#include "engine/shared_areas.h"
#include "platform/platform.h"

namespace morvik {

enum class Side { kFax, kSstv };

// The StripBuffer work area: an ImageStrip in its first 30724 bytes, zeros after.
constexpr std::size_t kStripBufferBytes = 31144;
constexpr std::size_t kImageStripBytes = 30724;

struct Station {
  explicit Station(Platform& p) : platform(p) {}
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  Platform& platform;

  // Shared areas of the engine contract.
  EngineRequest request;
  ImageBuffer image_buffer{};
  DisplayTables tables;
  FaxEngineState fax_engine;

  // Found by the interface probe; 0 means no interface.
  std::uint16_t interface_port = 0;

  // Shell state for the whole run.
  std::string station_text;
  bool screen_blanked = false;
  bool recall_copy_made = false;
  std::uint8_t receive_mode = 0;    // fax receive/send mode 1..6
  std::uint8_t sstv_function = 0;   // current SSTV function code
  std::string current_picture_file;
  std::string last_shown_time;      // hh:mm last written by ClockKeyWait
  int previous_tune_row = 0;        // row of the tune display's marker
  Side side = Side::kFax;           // which menu a failure returns to
  std::array<std::uint8_t, kStripBufferBytes> strip_buffer{};
};

}  // namespace morvik
