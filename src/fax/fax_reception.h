#pragma once
// Fax reception: main menu keys 1 to 5 and the activity sequence around every fax engine call.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen StartFaxReception(Station& station);  // uses station.receive_mode
// Active status, key flush, engine call, flush, tone off after sending, command status;
// returns the display menu (or the main menu without an interface).
Screen RunFaxActivity(Station& station, std::uint8_t code);

}  // namespace morvik
