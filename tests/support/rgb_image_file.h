#pragma once
// PNG files of RGB test pictures: any PNG libpng reads (grey, palette, alpha, 16-bit) comes back
// as 8-bit RGB.
#include <filesystem>
#include <optional>

#include "support/sstv_colour_signal.h"

namespace morvik::test {

std::optional<RgbImage> ReadPngImage(const std::filesystem::path& file);
bool WritePngImage(const std::filesystem::path& file, const RgbImage& picture);

}  // namespace morvik::test
