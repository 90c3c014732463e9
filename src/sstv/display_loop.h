#pragma once
// The SstvDisplayLoop (keys S, T, Q, C, R) and the histogram contrast stretch.
#include "shell/screen.h"

namespace morvik {

struct Station;

Screen SstvDisplayLoop(Station& station);

}  // namespace morvik
