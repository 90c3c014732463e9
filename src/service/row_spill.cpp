/*
 * Stores fixed-size rows in a temporary file, each at its row number times the row size, so they
 * can be written in any order and read back by number. Put and Get pass the position with each
 * call and share no file offset; closing the descriptor gives the space back.
 */
#include "service/row_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "picture/png_row_writer.h"

namespace morvik::service {

using picture::PictureWriteError;

RowSpill::RowSpill(const std::filesystem::path& folder, std::size_t row_bytes) : folder_(folder), row_bytes_(row_bytes) {
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string pattern = (folder / ".morvik-rows-XXXXXX").string();
    // mkostemp writes the chosen name over the X's, so the pattern must be modifiable and is then
    // the name to unlink.
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(pattern.c_str());
  }
  if (fd_ < 0) throw PictureWriteError("cannot write into " + folder.string() + ": " + std::strerror(errno));
}

RowSpill::~RowSpill() {
  if (fd_ >= 0) ::close(fd_);
}

void RowSpill::Put(std::int64_t row, std::span<const std::uint8_t> pixels) {
  const std::size_t n = std::min(pixels.size(), row_bytes_);
  // With rows of 960 bytes, row 3 starts at byte 2880.
  auto at = static_cast<off_t>(row * static_cast<std::int64_t>(row_bytes_));
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, pixels.data() + done, n - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk.
    if (w <= 0)
      throw PictureWriteError("cannot write into " + folder_.string() + ": " + std::strerror(w < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(w);
  }
}

void RowSpill::Get(std::int64_t row, std::span<std::uint8_t> pixels) const {
  const std::size_t n = std::min(pixels.size(), row_bytes_);
  auto at = static_cast<off_t>(row * static_cast<std::int64_t>(row_bytes_));
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, pixels.data() + done, n - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  // Clears whatever was not read, such as a row past the file's end.
  std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(done), pixels.end(), std::uint8_t{0});
}

}  // namespace morvik::service
