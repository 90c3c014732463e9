#pragma once
// The SSTV transmit options: 8 or 36 seconds black-and-white with the station label.
#include "shell/screen.h"

namespace morvik {

struct Station;

Screen SstvTransmitOptions(Station& station);

}  // namespace morvik
