#pragma once
// The tune display: the received level as a marker on a vertical scale.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen TuneFromMainMenu(Station& station);
Screen TuneFromSstvMenu(Station& station);

}  // namespace morvik
