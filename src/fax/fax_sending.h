#pragma once
// Display menu key T: the picture on the screen sent as a MORVIK fax through the interface box.
#include "shell/screen.h"

namespace morvik {

struct Station;

// Transmit preamble, then the activity sequence with code 6 (which switches the tone off);
// returns the display menu, or the main menu without an interface.
Screen SendFaxPicture(Station& station);

}  // namespace morvik
