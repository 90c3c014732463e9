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
// Menu key G: the 16 display grey steps as vertical bars on the FaxScreen; any key returns.
Screen GreyBars(Station& station);

// The SSTV form of the GreyStepTable: raw level 0..255 -> SSTV grey 0..60, three levels a grey
// from level 64 up.
void BuildSstvGreyMap(std::uint8_t* table);

// The SstvFunction of a receive key of the menu ('1'..'7', 'S'), or 0 for any other key.
std::uint8_t SstvFunctionForKey(char key);

}  // namespace morvik
