#include "sstv/repair.h"

#include "shell/station.h"
#include "sstv/display_loop.h"

namespace morvik {

Screen SstvRepair(Station& /*station*/) { return Screen{SstvDisplayLoop}; }

}  // namespace morvik
