#include "tones/reference_tone.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen ReferenceTone(Station& /*station*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
