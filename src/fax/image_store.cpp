#include "fax/image_store.h"

#include "fax/display_menu.h"
#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

std::string StripFileName(int k) { return std::to_string(k) + ".bin"; }
std::string RecallFileName(int k) { return "r." + std::to_string(k); }

void CaptureStrip(Station& /*station*/, int /*top*/, int /*left*/) {}
void DrawStrip(Station& /*station*/, int /*top*/) {}
void WriteStripBlockFile(Station& /*station*/, const std::string& /*name*/) {}
void ReadStripBlockFile(Station& /*station*/, const std::string& /*name*/) {}
void SplitPictureFile(const std::string& /*name*/) {}
void JoinStripFiles(const std::string& /*name*/) {}

Screen LoadFaxPicture(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen RecallFaxPicture(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen SaveFaxPicture(Station& /*station*/) { return Screen{FaxDisplayMenu}; }
Screen MakeRecallCopy(Station& /*station*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
