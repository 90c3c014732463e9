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

// Polls for a key, writing the time (hh:mm) at text row 23, column 8 whenever the minute differs
// from the last shown time; returns the key in upper case (0 for a key without a character).
char ClockKeyWait(Station& station);

}  // namespace morvik
