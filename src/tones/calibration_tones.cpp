#include "tones/calibration_tones.h"

#include "sstv/sstv_menu.h"
#include "shell/station.h"

namespace morvik {

Screen CalibrationToneOptions(Station& /*station*/) { return Screen{ShowSstvMenu}; }

}  // namespace morvik
