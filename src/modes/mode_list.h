#pragma once
// The table both picture programs print for --list-modes, made from the mode tables: a mode a
// line, its name as --mode takes it, its title, its picture size and how long it is on the air.
#include <string>

#include "modes/sstv_modes.h"

namespace morvik::modes {

// The VIS header and any start tone or extra sync that come before a mode's first line, ms.
double SstvHeaderMs(const SstvMode& mode);

std::string ModeListText();

}  // namespace morvik::modes
