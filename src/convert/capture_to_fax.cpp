#include "convert/capture_to_fax.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen CaptureToFax(Station& /*station*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
