#pragma once
// The 5-second 1500 Hz reference tone of the main menu.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen ReferenceTone(Station& station);

}  // namespace morvik
