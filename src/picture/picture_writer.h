#pragma once
// Ordinary picture files out, through libvips: PNG or JPEG by the name's extension (.png,
// .jpg, .jpeg, any case), written whole or not at all.
#include <string>

#include "picture/image.h"

namespace morvik::picture {

enum class OutputFormat { kPng, kJpeg, kNone };
OutputFormat OutputFormatOf(const std::string& path);

// Throws PictureError naming `path`.
void WritePicture(const std::string& path, const Image& image);

}  // namespace morvik::picture
