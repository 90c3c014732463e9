/*
 * Shrinks a logged PNG to a JPEG held in memory, then writes it to a temporary file and renames
 * that into place. Whoever reads the thumbs folder thus sees a whole thumbnail under the final
 * name or none, and a failed remake leaves the earlier one as it was.
 */
#include "log/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vips/vips8>

#include "picture/vips_setup.h"

namespace morvik::log {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbJpegQuality = 80;

// write() may take only part of the data or be interrupted by a signal, so this goes on from where
// it stopped until nothing is left.
void WriteWhole(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write a thumbnail: ") + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string MakeThumbnail(const fs::path& folder, const std::string& png_name) {
  picture::EnsureVips();
  const fs::path png = folder / png_name;
  std::string bytes;
  try {
    // libvips decodes lazily, so a damaged PNG may only show up during the JPEG save below; both
    // therefore sit in the same try. Sequential access suffices because the picture is read once
    // from top to bottom.
    vips::VImage image = vips::VImage::pngload_source(
        vips::VSource::new_from_file(png.c_str()),
        vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
    // Capped at 1 so that narrow pictures are not enlarged: 640 x 496 is scaled by 0.375 to 240 x
    // 186, while a picture 200 wide keeps its size.
    const double scale = std::min(1.0, static_cast<double>(kThumbWidth) / image.width());
    if (scale < 1.0) image = image.resize(scale);
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", kThumbJpegQuality)->set("strip", true));
    std::size_t size = 0;
    const void* data = vips_area_get_data(VIPS_AREA(blob), &size, nullptr, nullptr, nullptr);
    bytes.assign(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
  } catch (const vips::VError& e) {
    throw std::runtime_error("cannot make the thumbnail of " + png_name + ": " + picture::FirstLine(e.what()));
  }
  const fs::path dir = folder / kThumbFolder;
  std::error_code ec;
  // An error here is not checked, as mkstemp then fails and reports it.
  fs::create_directories(dir, ec);
  std::string temporary = (dir / ".thumb-XXXXXX").string();
  // mkstemp fills in the X's in place. The file lies in the thumbnail's own folder because rename
  // cannot cross file systems.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error("cannot write into " + dir.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0644);  // readable as the PNGs are, by whatever else serves the folder
  try {
    WriteWhole(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  ::close(fd);
  const std::string relative = std::string(kThumbFolder) + "/" + fs::path(png_name).stem().string() + ".jpg";
  if (std::rename(temporary.c_str(), (folder / relative).c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot name the thumbnail " + relative + ": " + std::strerror(errno));
  }
  return relative;
}

}  // namespace morvik::log
