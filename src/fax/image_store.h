#pragma once
// Fax picture files: load (L), recall (R), save, and the recall copy; strip and block files.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

Screen LoadFaxPicture(Station& station);
Screen RecallFaxPicture(Station& station);

}  // namespace morvik
