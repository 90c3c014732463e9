#include "platform/program_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <climits>
#include <cstring>

namespace morvik {
namespace {

// The temporary an interrupt must remove: written before the file exists, cleared after it is
// renamed or removed. One at a time is all a program makes.
char pending_temporary[PATH_MAX + 1];
volatile sig_atomic_t temporary_pending = 0;

void OnStopSignal(int signal_number) {
  if (temporary_pending) ::unlink(pending_temporary);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void SetPending(const std::string& path) {
  temporary_pending = 0;
  if (path.size() > PATH_MAX) return;
  std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
  temporary_pending = 1;
}

std::string Why(int error) { return std::strerror(error); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The spool: an unnamed file in the temporary folder, gone with the process however it ends.
int OpenSpool() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir && *dir ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/morvik-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs) {
  if (path.empty()) throw OutputError("the output needs a name");
  struct stat target {};
  if (path == "-") {
    if (::isatty(STDOUT_FILENO)) throw OutputError("-: standard output is a terminal; give a file or a pipe");
    if (::fstat(STDOUT_FILENO, &target) != 0) throw OutputError("-: standard output is closed");
  } else if (::stat(path.c_str(), &target) != 0) {
    return;  // a new file
  }
  if (S_ISDIR(target.st_mode)) throw OutputError(path + ": is a folder");
  for (const std::string& input : inputs) {
    struct stat in {};
    if (input != "-" && ::stat(input.c_str(), &in) == 0 && SameFile(in, target))
      throw OutputError(path + ": is the input " + (input == path ? std::string() : "(" + input + ") ") +
                        "as well; give the output another name");
  }
}

ProgramOutput::ProgramOutput(const std::string& path, const std::vector<std::string>& inputs) : path_(path) {
  CheckOutputPath(path, inputs);
  struct stat target {};
  if (path == "-") {
    target_fd_ = STDOUT_FILENO;
  } else if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    // A device or a FIFO: written into as it stands. O_NONBLOCK opens a FIFO without a reader
    // at once (and fails, rather than waiting for one that may never come).
    target_fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (target_fd_ < 0)
      throw OutputError(path + ": cannot write (" + (errno == ENXIO ? std::string("no reader on the FIFO") : Why(errno)) + ")");
    ::fcntl(target_fd_, F_SETFL, ::fcntl(target_fd_, F_GETFL) & ~O_NONBLOCK);
  }
  if (target_fd_ >= 0) {
    fd_ = OpenSpool();
    if (fd_ < 0) {
      const int error = errno;
      if (target_fd_ != STDOUT_FILENO) ::close(target_fd_);
      throw OutputError(path + ": cannot make a spool file (" + Why(error) + ")");
    }
    return;
  }
  // The temporary's name is noted for the stop signals before the file is made, so a stop at
  // any moment (on whichever of the program's threads it lands) removes what was made. The name
  // is drawn here rather than by mkstemp, which would make the file before telling its name.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && fd_ < 0 && error == EEXIST; ++attempt) {
    std::string name = path + ".part";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    SetPending(name);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = errno;
    if (fd_ >= 0) temporary_ = name;
    else temporary_pending = 0;
  }
  if (fd_ < 0) throw OutputError(path + ": cannot create (" + Why(error) + ")");
}

ProgramOutput::~ProgramOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (target_fd_ > STDOUT_FILENO) ::close(target_fd_);
  if (!committed_ && !temporary_.empty()) {
    temporary_pending = 0;
    ::unlink(temporary_.c_str());
  }
}

void ProgramOutput::Commit() {
  if (committed_) return;
  const auto fail = [&](int error) { throw OutputError(path_ + ": cannot write (" + Why(error) + ")"); };
  if (target_fd_ >= 0) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) fail(errno);
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      if (n == 0) break;
      if (!WriteAll(target_fd_, buffer, static_cast<std::size_t>(n))) fail(errno);
    }
    committed_ = true;
    return;
  }
  // mkstemp makes the file private; the output gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  if (::fsync(fd_) != 0) fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
  temporary_pending = 0;
  committed_ = true;
}

void RemoveTemporaryOnStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace morvik
