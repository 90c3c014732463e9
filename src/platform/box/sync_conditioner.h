#pragma once
// The box's sync reading on short-wave signals: sits between a demodulator's frequency estimates
// and the levels the box latches.
#include <memory>

#include "platform/box/demodulator.h"

namespace morvik {

enum class SyncReading {
  kPlain,      // every estimate as the demodulator made it
  kQualified,  // through the sync conditioner
};

// `inner`'s estimates through the sync conditioner, as a demodulator of its own.
std::unique_ptr<Demodulator> ConditionSyncs(std::unique_ptr<Demodulator> inner, double sample_rate);

}  // namespace morvik
