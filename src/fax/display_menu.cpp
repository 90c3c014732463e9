#include "fax/display_menu.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen FaxDisplayMenu(Station& /*station*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
