#pragma once
// The SSTV transmit options: 8 or 36 seconds black-and-white with the station label.
#include "shell/screen.h"

namespace morvik {

struct Station;

// Where the StationLabel is drawn on the SstvScreen: the top left of the 36-second send area.
constexpr int kLabelLeftX = 64;
constexpr int kLabelTopY = 0;

// From the SstvDisplayLoop's T: stores the picture as temp.stv, asks for the mode, restores the
// picture, draws the label, sends the preamble and runs the send through SstvEngineCall. Q comes
// back to the SstvDisplayLoop with the picture as it was; without an interface the SSTV menu.
Screen SstvTransmitOptions(Station& station);

// Copies the StationLabel (15 rows of 59 bytes) onto x 64..122, y 0..14 of the SstvScreen.
void DrawStationLabel(Station& station);

}  // namespace morvik
