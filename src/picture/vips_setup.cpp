#include "picture/vips_setup.h"

#include <dlfcn.h>
#include <gmodule.h>
#include <vips/vips.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace morvik::picture {
namespace {

void QuietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libvips loads every module it finds at start (ImageMagick, PDF, slide scanners, HEIF, JPEG-XL:
// some 25 ms and a hundred libraries). Pointing its home at an empty place keeps them all out;
// the one module the programs use, ImageMagick's for BMP, is opened on the first BMP.
constexpr const char* kNoModulesHome = "/nonexistent/morvik-without-vips-modules";

std::string VipsLibraryDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&vips_init), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  return path.substr(0, path.rfind('/'));
}

// Operations the readers and writers call by name. Everything else that loads a file (the
// PostScript, PDF, SVG and slide readers, the catch-all ImageMagick loader) stays blocked, so
// nothing in libvips can be led to run them.
constexpr const char* kAllowed[] = {
    "VipsForeignLoadPngSource",   "VipsForeignLoadJpegSource",  "VipsForeignLoadNsgifSource",
    "VipsForeignLoadWebpSource",  "VipsForeignLoadTiffSource",  "VipsForeignLoadMagickBuffer",
    "VipsForeignSavePngBuffer",   "VipsForeignSaveJpegBuffer",
};

}  // namespace

void EnsureVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("VIPSHOME", kNoModulesHome, 0);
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

bool EnsureMagickModule() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    if (vips_type_find("VipsForeignLoad", "magickload_buffer")) {  // the modules were loaded after all
      loaded = true;
      return;
    }
    const std::string module = VipsLibraryDirectory() + "/vips-modules-" + std::to_string(vips_version(0)) + "." +
                               std::to_string(vips_version(1)) + "/vips-magick.so";
    // Its module initialiser registers the ImageMagick loaders; it stays loaded, as libvips'
    // own loading keeps it.
    if (GModule* m = g_module_open(module.c_str(), G_MODULE_BIND_LAZY)) {
      g_module_make_resident(m);
      vips_operation_block_set("VipsForeignLoad", TRUE);
      for (const char* name : kAllowed) vips_operation_block_set(name, FALSE);
      loaded = vips_type_find("VipsForeignLoad", "magickload_buffer") != 0;
    }
  });
  return loaded;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // "VipsForeignLoadPng: ..." / "jpegload_buffer: ...": keep what follows the class name.
  const auto colon = line.find(": ");
  if (colon != std::string::npos && line.find(' ') > colon) line = line.substr(colon + 2);
  // ImageMagick's "libMagick error: improper image header `' @ error/bmp.c/ReadBMPImage/637":
  // the words alone, without the library's name, the empty file name and its source position.
  for (const char* prefix : {"libMagick error: ", "libMagick warning: "})
    if (line.rfind(prefix, 0) == 0) line = line.substr(std::string(prefix).size());
  if (const auto at = line.find(" @ "); at != std::string::npos) line.erase(at);
  if (const auto quotes = line.find(" `'"); quotes != std::string::npos) line.erase(quotes, 3);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '.')) line.pop_back();
  return line.empty() ? "damaged or cut short" : line;
}

}  // namespace morvik::picture
