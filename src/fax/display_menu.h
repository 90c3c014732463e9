#pragma once
// The display menu shown beside a fax picture: save, transmit, contrast and quit.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen FaxDisplayMenu(Station& station);

}  // namespace morvik
