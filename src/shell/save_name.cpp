/*
 * Splits a typed save name at its last slash and judges name and folder apart, giving the first
 * refusal that applies.
 */
#include "shell/save_name.h"

#include <sys/stat.h>

#include "platform/input/keyboard.h"
#include "store/working_files.h"

namespace morvik {
namespace {

// The folder part names the current folder ("", "./", another path to it).
bool IsCurrentFolder(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat here{}, there{};
  // Device and inode together identify a folder, so another spelling or a symbolic link still
  // matches; a failed stat counts as a different folder.
  return stat(".", &here) == 0 && stat(folder.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
         here.st_ino == there.st_ino;
}

}  // namespace

SaveName CheckSaveName(const std::string& answer, std::string_view extension) {
  const auto slash = answer.rfind('/');
  const std::string base = slash == std::string::npos ? answer : answer.substr(slash + 1);
  // The slash is kept: "/a" gives "/", the root, where an empty string would mean the current
  // folder.
  const std::string folder = slash == std::string::npos ? "" : answer.substr(0, slash + 1);
  if (base.empty() || base == "." || base == "..") return SaveName::kNone;
  if (answer.size() >= Keyboard::kMaxLineLength) return SaveName::kTooLong;
  if (IsWorkingFileName(base + std::string(extension)) && IsCurrentFolder(folder)) return SaveName::kWorkingFile;
  return SaveName::kGood;
}

}  // namespace morvik
