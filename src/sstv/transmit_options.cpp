#include "sstv/transmit_options.h"

#include "shell/station.h"
#include "sstv/display_loop.h"

namespace morvik {

Screen SstvTransmitOptions(Station& /*station*/) { return Screen{SstvDisplayLoop}; }

}  // namespace morvik
