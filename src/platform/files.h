#pragma once
// Files in the current directory (or where a typed name says). Every failing file operation
// throws FileFailure, the one failure type that the fax-side and SSTV-side menu loops catch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvik {

class FileFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file opened for reading; closed when it goes out of scope.
class InputFile {
 public:
  explicit InputFile(const std::string& name);  // throws FileFailure when it cannot be opened
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads n bytes at the current position; bytes past the end of the file read as 0.
  // Returns how many bytes the file really had.
  std::size_t Read(void* buffer, std::size_t n);
  void Close();

 private:
  std::FILE* f_ = nullptr;
};

// A file created (replacing any file of that name) for writing.
class OutputFile {
 public:
  explicit OutputFile(const std::string& name);  // throws FileFailure
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t n);  // throws FileFailure
  void Close();                                 // throws FileFailure when the data did not reach the disk

 private:
  std::FILE* f_ = nullptr;
  std::string name_;
};

// Writes a file under a temporary name in the same directory and puts it in place of `name`
// only on Commit, so a failure never leaves a half-written file where a good one stood.
// Without Commit the temporary file is removed.
class SafeOutputFile {
 public:
  explicit SafeOutputFile(const std::string& name);  // throws FileFailure
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  void Write(const void* data, std::size_t n);
  void Commit();  // throws FileFailure; the old file stays intact on failure

  // The temporary name used for `name` (same directory).
  static std::string TemporaryNameFor(const std::string& name);

 private:
  std::FILE* f_ = nullptr;
  std::string name_, temp_;
  bool committed_ = false;
};

bool FileExists(const std::string& name);
void DeleteFile(const std::string& name);     // throws FileFailure when the file cannot be removed
bool RemoveIfPresent(const std::string& name);  // true when a file was removed

struct DirectoryListing {
  std::string path;                // the current directory
  std::vector<std::string> names;  // matching names as they stand on disk, sorted
  std::uint64_t free_bytes = 0;    // free space on the disk of the current directory
};

// Lists the current directory's names matching a pattern such as "????????.480": '?' matches
// one character (or none at the end of the name or extension), '*' the rest of the part;
// letters compare without regard to case. Throws FileFailure when no name matches.
DirectoryListing ListDirectory(const std::string& pattern);
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace morvik
