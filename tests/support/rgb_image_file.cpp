/*
 * Reads and writes 8-bit RGB pictures through libpng's simplified API, reporting failure as
 * nullopt or false.
 */
#include "support/rgb_image_file.h"

#include <png.h>

namespace morvik::test {

std::optional<RgbImage> ReadPngImage(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbImage out(static_cast<int>(image.width), static_cast<int>(image.height));
  // The size check comes first because libpng gets only a pointer and would overrun a shorter
  // buffer. At three bytes a pixel, 320 x 240 needs 230,400 bytes.
  if (out.rgb.size() != PNG_IMAGE_SIZE(image) ||
      !png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

bool WritePngImage(const std::filesystem::path& file, const RgbImage& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, file.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

}  // namespace morvik::test
