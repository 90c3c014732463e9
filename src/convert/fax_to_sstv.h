#pragma once
// Fax picture file to SSTV picture file conversion.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

// The marks written into the converted picture's black band, one a text row from row 1.
constexpr const char* kConvertedLegend[] = {"<S>", "", "<T>", "", "<C>", "", "<R>", "", "<Q>"};

// SSTV menu F; after each conversion the dialog starts again, Q returns to the SSTV menu.
Screen FaxToSstv(Station& station);

}  // namespace morvik
