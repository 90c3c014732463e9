#include "engine/fax_transmit.h"

#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {

void TransmitFax(Station& /*station*/, Primitives& /*p*/) {}
void ShowBuffer(Station& /*station*/) {}
void RemapPicture(Station& /*station*/) {}

}  // namespace morvik
