/*
 * Fills a uniquely named sibling of the target, sets its permissions and renames it over the
 * target; a failed write, close or rename unlinks the sibling before PictureError is thrown.
 */
#include "picture/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/image.h"

namespace morvik::picture {

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The name extends the target's own path because rename cannot cross file systems.
  std::string temp = path + ".partXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) throw PictureError(path + ": cannot create (" + std::strerror(errno) + ")");
  // Takes the error as an argument because close and unlink may overwrite errno.
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(name.data());
    throw PictureError(path + ": cannot write (" + std::strerror(error) + ")");
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // A write may take fewer bytes than asked, so the next one resumes at done.
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; a picture gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.data());
    throw PictureError(path + ": cannot write (" + std::strerror(error) + ")");
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.data());
    throw PictureError(path + ": cannot write (" + std::strerror(error) + ")");
  }
}

}  // namespace morvik::picture
