#pragma once
// The SSTV menu's calibration tone options: sync, black or white until Q.
#include <cstdint>
#include <optional>

#include "shell/screen.h"

namespace morvik {

struct Station;

struct CalibrationTone {
  char key;
  std::uint8_t value;  // data-register tone value
  const char* name;    // as the screens show it
};

// The tone for an option key (upper case), or none for a key the screen does not list.
std::optional<CalibrationTone> CalibrationToneFor(char key);

// SSTV menu C: the options screen, then the chosen tone until Q; returns the SSTV menu.
Screen CalibrationToneOptions(Station& station);

}  // namespace morvik
