#pragma once
// SSTV repair: walk a marker down the rows, shift rows left, and offer to replace the picture file.
#include "shell/screen.h"

namespace morvik {

struct Station;

// Called from the SstvDisplayLoop (key R); returns to it.
Screen SstvRepair(Station& station);

}  // namespace morvik
