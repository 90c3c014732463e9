#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace morvik {
namespace {

std::string Describe(const std::string& what, const std::string& name) {
  return what + " " + name + ": " + std::strerror(errno);
}

// DOS-style match of one part (name or extension).
bool MatchPart(const std::string& pat, const std::string& s) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    if (pat[i] == '*') return true;
    if (pat[i] == '?') {
      if (i >= s.size()) {
        // '?' past the end matches nothing, as long as only '?' or '*' follow
        for (std::size_t j = i; j < pat.size(); ++j)
          if (pat[j] != '?' && pat[j] != '*') return false;
        return true;
      }
      continue;
    }
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(pat[i])) != std::tolower(static_cast<unsigned char>(s[i])))
      return false;
  }
  return i >= s.size();
}

void SplitName(const std::string& n, std::string& base, std::string& ext) {
  const auto dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    base = n;
    ext.clear();
  } else {
    base = n.substr(0, dot);
    ext = n.substr(dot + 1);
  }
}

// The mode a plain create gives (0666 less the umask): unique temporary files are made 0600.
mode_t CreatedFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::FILE* StreamOf(int fd, const char* mode) {
  std::FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// An existing file without any write permission, or one this user may not write, is
// write-protected: a save refuses to replace it (rename alone would not ask).
bool IsWriteProtected(const std::string& name) {
  struct stat st{};
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(name.c_str(), W_OK) != 0;
}

constexpr const char* kTemporarySuffix = ".morvik-tmp";
constexpr std::size_t kUniquePartChars = 6;  // mkostemps' XXXXXX
constexpr int kStaleTemporarySeconds = 60;   // far longer than any save takes

// Temporary copies of `name` that a run cut off by a crash or a power cut left behind: the
// fixed name of earlier versions, and unique ones no save has touched for a minute (a save of
// another station running now is younger).
void RemoveLeftoverTemporaries(const std::string& name) {
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string prefix = "." + (slash == std::string::npos ? name : name.substr(slash + 1));
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string fixed = prefix + kTemporarySuffix;
  const std::string suffix = kTemporarySuffix;
  const std::size_t unique_length = prefix.size() + 1 + kUniquePartChars + suffix.size();
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    const bool is_fixed = n == fixed;
    const bool is_unique = n.size() == unique_length && n.compare(0, prefix.size() + 1, prefix + ".") == 0 &&
                           n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!is_fixed && !is_unique) continue;
    const std::string path = (slash == std::string::npos ? "" : dir) + n;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (is_fixed || now - st.st_mtime > kStaleTemporarySeconds) unlink(path.c_str());
  }
  closedir(d);
}

}  // namespace

int CreateUniqueFile(const std::string& name, std::string& temp) {
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string suffix = kTemporarySuffix;
  std::string pattern = dir + "." + base + "." + std::string(kUniquePartChars, 'X') + suffix;
  // Created new (O_EXCL, never through a link) under a name no other run can have chosen.
  const int fd = mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  fchmod(fd, CreatedFileMode());
  temp = pattern;
  return fd;
}

InputFile::InputFile(const std::string& name) {
  if (name.empty()) throw FileFailure("empty file name");
  // Without waiting: a FIFO opens at once and is then refused with everything that is not a
  // regular file (a device, a directory).
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileFailure(Describe("cannot open", name));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw FileFailure("cannot open " + name + ": not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f_ = StreamOf(fd, "rb");
  if (!f_) throw FileFailure(Describe("cannot open", name));
}

InputFile::~InputFile() {
  if (f_) std::fclose(f_);
}

std::size_t InputFile::Read(void* buffer, std::size_t n) {
  std::size_t got = f_ ? std::fread(buffer, 1, n, f_) : 0;
  if (got < n) std::memset(static_cast<char*>(buffer) + got, 0, n - got);
  return got;
}

void InputFile::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

OutputFile::OutputFile(const std::string& name) : name_(name) {
  if (name.empty()) throw FileFailure("empty file name");
  // A working file is made afresh: whatever stands at its name (a planted link, a FIFO, a
  // hard link to another file) is removed, not written through.
  struct stat st{};
  if (lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(name.c_str());
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw FileFailure(Describe("cannot create", name));
  f_ = StreamOf(fd, "wb");
  if (!f_) throw FileFailure(Describe("cannot create", name));
}

OutputFile::~OutputFile() {
  if (f_) std::fclose(f_);
}

void OutputFile::Write(const void* data, std::size_t n) {
  if (!f_ || std::fwrite(data, 1, n, f_) != n) throw FileFailure(Describe("cannot write", name_));
}

void OutputFile::Close() {
  if (!f_) return;
  const bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!ok || !closed) throw FileFailure(Describe("cannot write", name_));
}

SafeOutputFile::SafeOutputFile(const std::string& name) : name_(name) {
  if (name.empty() || name.back() == '/') throw FileFailure("bad file name");
  if (IsWriteProtected(name)) throw FileFailure("cannot replace " + name + ": write-protected");
  const int fd = CreateUniqueFile(name, temp_);
  if (fd < 0) throw FileFailure(Describe("cannot create", name));
  f_ = StreamOf(fd, "wb");
  if (!f_) {
    unlink(temp_.c_str());
    throw FileFailure(Describe("cannot create", name));
  }
}

SafeOutputFile::~SafeOutputFile() {
  if (f_) std::fclose(f_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void SafeOutputFile::Write(const void* data, std::size_t n) {
  if (!f_ || std::fwrite(data, 1, n, f_) != n) throw FileFailure(Describe("cannot write", name_));
}

void SafeOutputFile::Commit() {
  if (!f_) throw FileFailure("file already closed: " + name_);
  const bool ok = std::fflush(f_) == 0 && !std::ferror(f_) && fsync(fileno(f_)) == 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!ok || !closed) throw FileFailure(Describe("cannot write", name_));
  if (IsWriteProtected(name_)) throw FileFailure("cannot replace " + name_ + ": write-protected");
  if (std::rename(temp_.c_str(), name_.c_str()) != 0) throw FileFailure(Describe("cannot replace", name_));
  committed_ = true;
  RemoveLeftoverTemporaries(name_);
}

bool FileExists(const std::string& name) { return !name.empty() && access(name.c_str(), F_OK) == 0; }

void DeleteFile(const std::string& name) {
  if (name.empty() || std::remove(name.c_str()) != 0) throw FileFailure(Describe("cannot delete", name));
}

bool RemoveIfPresent(const std::string& name) { return !name.empty() && std::remove(name.c_str()) == 0; }

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  std::string pb, pe, nb, ne;
  SplitName(pattern, pb, pe);
  SplitName(name, nb, ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

DirectoryListing ListDirectory(const std::string& pattern) {
  DirectoryListing out;
  char cwd[4096];
  out.path = getcwd(cwd, sizeof cwd) ? cwd : ".";
  DIR* dir = opendir(".");
  if (!dir) throw FileFailure(Describe("cannot list", out.path));
  while (const dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n == "." || n == ".." || n[0] == '.') continue;
    if (MatchesPattern(pattern, n)) out.names.push_back(n);
  }
  closedir(dir);
  std::sort(out.names.begin(), out.names.end());
  struct statvfs vfs{};
  if (statvfs(".", &vfs) == 0) out.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (out.names.empty()) throw FileFailure("no file matches " + pattern);
  return out;
}

}  // namespace morvik
