#pragma once
// Where a picture program's output goes, written whole or not at all. A new name or a regular
// file is written under a temporary name beside it, flushed to the disk and renamed into place
// only by Commit(). Anything else that stands at the name (a device such as /dev/null, a FIFO)
// and "-", standard output, are written into as they are, never replaced: the output is made in
// an unnamed spool file first (a WAV header needs seeking) and copied there by Commit().
#include <stdexcept>
#include <string>
#include <vector>

namespace morvik {

// The text names the output and says what is wrong.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputError when `path` names a folder or one of `inputs` (the same file by device and
// inode, under any name), or is "-" on a terminal.
void CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs);

class ProgramOutput {
 public:
  // Checks `path` as CheckOutputPath does. Throws OutputError.
  ProgramOutput(const std::string& path, const std::vector<std::string>& inputs);
  ~ProgramOutput();  // what was not committed is removed
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;

  // The descriptor to write into (seekable). Stays open until Commit().
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Whole: flushed, closed and renamed, or copied into the device, FIFO or standard output.
  void Commit();

 private:
  std::string path_, temporary_;
  int fd_ = -1;
  int target_fd_ = -1;  // the device, FIFO or standard output, when written into as it is
  bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove the output's temporary before the signal ends the program
// as usual, so an interrupted run leaves no partial file.
void RemoveTemporaryOnStopSignals();

}  // namespace morvik
