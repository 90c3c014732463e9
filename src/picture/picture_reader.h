#pragma once
// Ordinary picture files in (PNG, JPEG, BMP, GIF, WebP, TIFF), through libvips: any colour space,
// bit depth or palette comes out as 8-bit sRGB; transparent parts stand on black; the camera's
// orientation tag is obeyed. Pictures too large to handle safely are refused from their header,
// before any pixel is decoded.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "picture/image.h"

namespace morvik::picture {

struct ReadLimits {
  std::uint64_t max_file_bytes = 1ull << 30;     // files are read as they are decoded...
  std::uint64_t max_held_bytes = 256ull << 20;   // ...but a BMP is taken whole
  std::uint64_t max_pixels = 64'000'000;  // a 9000 x 7000 photo passes, a 20000 x 20000 one not
};

// The picture scaled into exactly width x height RGB pixels with a Lanczos filter, its aspect
// kept and the margins black. Throws PictureError naming `path`.
Image ReadPictureFitted(const std::string& path, int width, int height, const ReadLimits& limits = {});
// The same from the bytes of a file; `name` is the name errors give.
Image DecodePictureFitted(std::span<const std::uint8_t> bytes, const std::string& name, int width, int height,
                          const ReadLimits& limits = {});

// The picture scaled to `width` pixels across and as many rows as keep its aspect (at least 1,
// at most max_height; a taller picture is fitted into width x max_height).
Image ReadPictureToWidth(const std::string& path, int width, int max_height, const ReadLimits& limits = {});

// The file's bytes, refused past limits.max_file_bytes. Throws PictureError.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t max_bytes);

}  // namespace morvik::picture
