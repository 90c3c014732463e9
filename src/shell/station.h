#pragma once
// The one Station record the shell passes around: the engines' areas (shared areas, interface
// port, platform) and the shell's own state that lives for the whole run. No globals.
#include <array>
#include <cstdint>
#include <string>

#include "engine/engine_areas.h"
#include "store/station_layouts.h"

namespace morvik {

enum class Side { kFax, kSstv };

struct Station : EngineAreas {
  explicit Station(Platform& p) : EngineAreas(p) {}

  // Shell state for the whole run.
  std::string station_text;
  bool screen_blanked = false;
  bool recall_copy_made = false;
  std::uint8_t receive_mode = 0;    // fax receive/send mode 1..6
  std::uint8_t sstv_function = 0;   // current SSTV function code
  std::string current_picture_file;
  std::string sstv_menu_notice;     // one line the SSTV menu shows once (a failed save)
  std::string last_shown_time;      // hh:mm last written by ClockKeyWait
  int previous_tune_row = 0;        // row of the tune display's marker
  Side side = Side::kFax;           // which menu a failure returns to
  std::array<std::uint8_t, kStripBufferBytes> strip_buffer{};
};

}  // namespace morvik
