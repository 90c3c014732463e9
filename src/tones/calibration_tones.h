#pragma once
// The SSTV menu's calibration tone options: sync, black or white until Q.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen CalibrationToneOptions(Station& station);

}  // namespace morvik
