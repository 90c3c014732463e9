/*
 * Hands out one process-wide mutex, constructed on the first call.
 */
#include "platform/dsp/fftw_planner.h"

namespace morvik {

std::mutex& FftwPlanner() {
  static std::mutex planner;
  return planner;
}

}  // namespace morvik
