#pragma once
// Fax picture file to SSTV picture file conversion.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen FaxToSstv(Station& station);

}  // namespace morvik
