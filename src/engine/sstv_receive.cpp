#include "engine/sstv_receive.h"

#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {

void RunSstvReceive(Station& /*station*/, Primitives& /*p*/, SstvEngineState& /*s*/) {}
void ReduceFaxScreen(Station& /*station*/) {}

}  // namespace morvik
