#include "sstv/sstv_menu.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen EnterSstv(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen ShowSstvMenu(Station& /*station*/) { return Screen{ShowMainMenu}; }
char ClockKeyWait(Station& station) { return station.platform.keyboard.WaitForKey().Upper(); }

}  // namespace morvik
