#pragma once
// PNG pictures of the screen at its native size.
#include <string>

namespace morvik {

class Display;

// Writes the display as an 8-bit RGB PNG. Returns false when the file cannot be written.
bool WriteSnapshot(const Display& display, const std::string& path);

}  // namespace morvik
