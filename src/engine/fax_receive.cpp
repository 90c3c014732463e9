#include "engine/fax_receive.h"

#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {

void RunFaxReceive(Station& /*station*/, Primitives& /*p*/) {}

}  // namespace morvik
