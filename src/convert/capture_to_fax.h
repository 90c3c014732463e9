#pragma once
// Screen capture (.raw with its .plt palette) to fax picture file conversion.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen CaptureToFax(Station& station);

}  // namespace morvik
