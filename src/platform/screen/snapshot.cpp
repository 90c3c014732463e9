#include "platform/screen/snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/screen/display.h"
#include "platform/files.h"

namespace morvik {
namespace {

// libpng's own handlers print; the caller reports the failure in one line of its own.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// Writes the picture as an 8-bit RGB PNG to an open stream; false when libpng gives up.
bool WritePng(std::FILE* f, const std::vector<std::uint8_t>& rgb, int w, int h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screens are large flat areas: light compression with the Sub filter gives files of about the
  // default's size in a fifth of the time (a 640 x 480 picture 26 to 5 ms).
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * w * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteSnapshot(const Display& display, const std::string& path) {
  std::vector<std::uint8_t> rgb;
  int w = 0, h = 0;
  display.Render(rgb, w, h);
  // A file (or nothing) at the path is replaced only by a complete picture, written beside it
  // under a unique name; something else there (a device, a pipe) is written to as it is. A
  // failure removes only what this call created.
  struct stat st{};
  const bool replace = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  std::string temp;
  const int fd = replace ? CreateUniqueFile(path, temp) : open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::FILE* f = fdopen(fd, "wb");
  bool written = false;
  if (f) {
    written = WritePng(f, rgb, w, h) && std::fflush(f) == 0 && !std::ferror(f);
    written = std::fclose(f) == 0 && written;
  } else {
    close(fd);
  }
  if (replace) {
    if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
  }
  return written;
}

}  // namespace morvik
