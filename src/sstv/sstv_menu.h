#pragma once
// The SSTV menu on the text screen: receive modes, recall, load, conversion, grey bars,
// calibration tones, tune display and the way back to the fax side.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

// Main menu key S: writes the SstvGreyMap into the GreyStepTable, then shows the SSTV menu.
Screen EnterSstv(Station& station);
// The return point of every SSTV function.
Screen ShowSstvMenu(Station& station);

}  // namespace morvik
