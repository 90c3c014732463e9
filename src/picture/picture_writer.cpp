/*
 * Encodes an image in memory as PNG or JPEG, chosen by the path's extension, and hands the
 * finished bytes to WriteFileAtomically. An unsupported extension or an encoding failure therefore
 * throws before any file is created.
 */
#include "picture/picture_writer.h"

#include <vips/vips8>

#include <algorithm>
#include <cctype>
#include <memory>

#include "picture/file_output.h"
#include "picture/vips_setup.h"

namespace morvik::picture {
namespace {

constexpr int kJpegQuality = 92;

std::string LowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: "a.png/b" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

}  // namespace

OutputFormat OutputFormatOf(const std::string& path) {
  const std::string e = LowerExtension(path);
  if (e == ".png") return OutputFormat::kPng;
  if (e == ".jpg" || e == ".jpeg") return OutputFormat::kJpeg;
  return OutputFormat::kNone;
}

void WritePicture(const std::string& path, const Image& image) {
  const OutputFormat format = OutputFormatOf(path);
  if (format == OutputFormat::kNone) throw PictureError(path + ": pictures are written as .png or .jpg");
  EnsureVips();
  VipsBlob* blob = nullptr;
  try {
    // libvips uses these pixels in place without copying them, so they must stay valid and
    // unchanged until the save call has run.
    vips::VImage v = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                                   image.width, image.height, image.channels, VIPS_FORMAT_UCHAR);
    // This copy alters only the header, so the encoder takes one channel as grey and anything else
    // as sRGB.
    v = v.copy(vips::VImage::option()->set("interpretation",
                                           image.channels == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    blob = format == OutputFormat::kPng ? v.pngsave_buffer(vips::VImage::option()->set("compression", 6))
                                        : v.jpegsave_buffer(vips::VImage::option()->set("Q", kJpegQuality));
  } catch (const vips::VError& e) {
    vips_error_clear();
    throw PictureError(path + ": cannot encode (" + FirstLine(e.what()) + ")");
  }
  // Releases the blob even when the file write throws; data points into it, so it must outlive
  // that call.
  std::unique_ptr<VipsBlob, void (*)(VipsBlob*)> hold(blob, [](VipsBlob* b) { vips_area_unref(VIPS_AREA(b)); });
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  WriteFileAtomically(path, {static_cast<const std::uint8_t*>(data), size});
}

}  // namespace morvik::picture
