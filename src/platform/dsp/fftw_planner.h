#pragma once
// FFTW's planner is not thread-safe: every plan in the process is made and destroyed holding
// this one lock (the box's carrier notch, the decoders' notch and header reader may be made or
// ended on several threads at once).
#include <mutex>

namespace morvik {

std::mutex& FftwPlanner();

}  // namespace morvik
