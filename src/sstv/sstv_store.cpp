#include "sstv/sstv_store.h"

#include "shell/station.h"
#include "sstv/sstv_menu.h"

namespace morvik {

void PrepareSstvScreen(Station& station) { station.platform.display.SetMode(DisplayMode::kSstv320x200); }
void SaveSstvScreen(Station& /*station*/, const std::string& /*name*/) {}
void LoadSstvScreen(Station& /*station*/, const std::string& /*name*/) {}

Screen LoadSstvPicture(Station& /*station*/) { return Screen{ShowSstvMenu}; }
Screen SaveSstvPicture(Station& /*station*/) { return Screen{ShowSstvMenu}; }
Screen RecallSstvPicture(Station& /*station*/) { return Screen{ShowSstvMenu}; }

}  // namespace morvik
