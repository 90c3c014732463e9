/*
 * Writes the bytes through a ProgramOutput and commits only after the last one; its OutputError
 * leaves here as a PictureError.
 */
#include "picture/file_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/image.h"
#include "platform/program_output.h"

namespace morvik::picture {

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    ProgramOutput out(path, {});
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(out.fd(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so ENOSPC is reported; retrying it might never end.
      if (n <= 0) throw PictureError(path + ": cannot write (" + std::strerror(n < 0 ? errno : ENOSPC) + ")");
      done += static_cast<std::size_t>(n);
    }
    out.Commit();
  } catch (const OutputError& e) {
    throw PictureError(e.what());
  }
}

}  // namespace morvik::picture
