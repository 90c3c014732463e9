#include "fax/image_store.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen LoadFaxPicture(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen RecallFaxPicture(Station& /*station*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
