#include "picture/vips_setup.h"

#include <vips/vips.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace morvik::picture {
namespace {

void QuietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Operations the readers and writers call by name. Everything else that loads a file (the
// PostScript, PDF, SVG and slide readers, the catch-all ImageMagick loader) stays blocked, so
// nothing in libvips can be led to run them.
constexpr const char* kAllowed[] = {
    "VipsForeignLoadPngBuffer",   "VipsForeignLoadJpegBuffer",  "VipsForeignLoadNsgifBuffer",
    "VipsForeignLoadWebpBuffer",  "VipsForeignLoadTiffBuffer",  "VipsForeignLoadMagickBuffer",
    "VipsForeignSavePngBuffer",   "VipsForeignSaveJpegBuffer",
};

}  // namespace

void EnsureVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("morvik")) throw std::runtime_error("the picture library libvips could not start");
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                          G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      QuietLog, nullptr);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    vips_operation_block_set("VipsForeignSave", TRUE);
    for (const char* name : kAllowed) vips_operation_block_set(name, FALSE);
    // Each picture is read once, start to end: no operation cache, a small thread pool.
    vips_cache_set_max(0);
    vips_concurrency_set(2);
  });
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // "VipsForeignLoadPng: ..." / "jpegload_buffer: ...": keep what follows the class name.
  const auto colon = line.find(": ");
  if (colon != std::string::npos && line.find(' ') > colon) line = line.substr(colon + 2);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "unknown fault" : line;
}

}  // namespace morvik::picture
