#pragma once
// libvips started once for the process: only the loaders and savers the picture programs use
// are allowed, and the library's own warnings stay off the terminal (errors come back as
// exceptions and are reported in one line).
#include <string>

namespace morvik::picture {

void EnsureVips();
// ImageMagick's loaders, through which libvips reads BMP; false when they cannot be had.
bool EnsureMagickModule();
// The first line of libvips' error text, without the loader's class-name prefix.
std::string FirstLine(const std::string& text);

}  // namespace morvik::picture
