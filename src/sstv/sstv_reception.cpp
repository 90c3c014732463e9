#include "sstv/sstv_reception.h"

#include "shell/station.h"
#include "sstv/display_loop.h"
#include "sstv/sstv_menu.h"

namespace morvik {

Screen StartSstvReception(Station& /*station*/) { return Screen{ShowSstvMenu}; }
Screen SstvEngineCall(Station& /*station*/) { return Screen{SstvDisplayLoop}; }

}  // namespace morvik
