#include "engine/sstv_transmit.h"

#include "engine/primitives.h"
#include "engine/sstv_receive.h"
#include "shell/station.h"

namespace morvik {

void RunSstvSend(Station& /*station*/, Primitives& /*p*/, SstvEngineState& /*s*/) {}

}  // namespace morvik
