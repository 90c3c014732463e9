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

// Creates a new file for `name`'s temporary copy in the same directory, under a unique name
// ".NAME.XXXXXX.morvik-tmp" (never through a link), with the mode a plain create would give.
// Returns the open descriptor and sets `temp`, or -1 (errno set).
int CreateUniqueFile(const std::string& name, std::string& temp);

// A regular file opened for reading (anything else, a FIFO or a directory, is refused);
// closed when it goes out of scope.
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

// A working file created afresh for writing: whatever stood at the name, a link included, is
// removed first, so nothing is written through it.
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

// Writes a file under a unique temporary name in the same directory and puts it in place of
// `name` only on Commit, so a failure never leaves a half-written file where a good one stood
// and two saves of one name at once give one of the two whole. Without Commit the temporary
// file is removed. A write-protected file of that name is not replaced (FileFailure).
class SafeOutputFile {
 public:
  explicit SafeOutputFile(const std::string& name);  // throws FileFailure
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  void Write(const void* data, std::size_t n);
  void Commit();  // throws FileFailure; the old file stays intact on failure

  // The temporary file's name (".NAME.XXXXXX.morvik-tmp" beside `name`).
  const std::string& TemporaryName() const { return temp_; }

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
