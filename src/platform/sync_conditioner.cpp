/*
 * Hands the demodulator back unchanged, ownership included, and ignores the second argument.
 */
#include "platform/sync_conditioner.h"

namespace morvik {

std::unique_ptr<Demodulator> ConditionSyncs(std::unique_ptr<Demodulator> inner, double) { return inner; }

}  // namespace morvik
