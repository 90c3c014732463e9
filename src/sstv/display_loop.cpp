#include "sstv/display_loop.h"

#include "shell/station.h"
#include "sstv/sstv_menu.h"

namespace morvik {

Screen SstvDisplayLoop(Station& /*station*/) { return Screen{ShowSstvMenu}; }

}  // namespace morvik
