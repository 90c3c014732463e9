/*
 * Derives the gate's decay per estimate from the estimate rate.
 */
#include "platform/dsp/tone_gate.h"

#include <cmath>

namespace morvik {
namespace {

constexpr double kWorkingLevelSeconds = 10.0;

}  // namespace

// At 100 estimates a second, exp(-1/1000) is about 0.9990.
ToneGate::ToneGate(double estimates_per_second)
    : decay_(static_cast<float>(std::exp(-1.0 / (kWorkingLevelSeconds * estimates_per_second)))) {}

}  // namespace morvik
