#pragma once
// SSTV reception: the screen with legend and code lines, and SstvEngineCall, the sequence around
// every SSTV engine call (also used for sending).
#include "shell/screen.h"

namespace morvik {

struct Station;

// Starts reception with station.sstv_function set (11..18).
Screen StartSstvReception(Station& station);
// ActiveMark, key flush, request, engine, flush, tone off after sending, mark off; returns the
// SstvDisplayLoop.
Screen SstvEngineCall(Station& station);

}  // namespace morvik
