#include "tones/tune_display.h"

#include "shell/main_menu.h"
#include "sstv/sstv_menu.h"
#include "shell/station.h"

namespace morvik {

Screen TuneFromMainMenu(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen TuneFromSstvMenu(Station& /*station*/) { return Screen{ShowSstvMenu}; }

}  // namespace morvik
