#include "platform/files.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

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

}  // namespace

InputFile::InputFile(const std::string& name) {
  if (name.empty()) throw FileFailure("empty file name");
  f_ = std::fopen(name.c_str(), "rb");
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
  f_ = std::fopen(name.c_str(), "wb");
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

std::string SafeOutputFile::TemporaryNameFor(const std::string& name) {
  const auto slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return dir + "." + base + ".morvik-tmp";
}

SafeOutputFile::SafeOutputFile(const std::string& name) : name_(name), temp_(TemporaryNameFor(name)) {
  if (name.empty() || name.back() == '/') throw FileFailure("bad file name");
  f_ = std::fopen(temp_.c_str(), "wb");
  if (!f_) throw FileFailure(Describe("cannot create", name));
}

SafeOutputFile::~SafeOutputFile() {
  if (f_) std::fclose(f_);
  if (!committed_) std::remove(temp_.c_str());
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
  if (std::rename(temp_.c_str(), name_.c_str()) != 0) throw FileFailure(Describe("cannot replace", name_));
  committed_ = true;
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
