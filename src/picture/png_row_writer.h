#pragma once
// A PNG written row by row, so a picture of any height passes through a fixed amount of memory.
// The file is built under a uniquely named temporary in the folder it belongs in and takes its
// final name only when it is whole: no half-written PNG ever stands under a final name, and an
// existing file is never replaced.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morvik::picture {

// A picture file that could not be made: the folder, the file system or the disk refused.
class PictureWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PngRowWriter {
 public:
  // Opens the temporary in `folder` and writes the header for width x height pixels of
  // `channels` bytes (1: 8-bit grey, 3: RGB). Throws PictureWriteError.
  PngRowWriter(const std::filesystem::path& folder, int width, int height, int channels);
  ~PngRowWriter();  // a writer not finished removes its temporary
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  // The next row, top to bottom: width * channels bytes. Throws PictureWriteError.
  void WriteRow(std::span<const std::uint8_t> pixels);
  // A text chunk written after the rows (key: 1..79 printable Latin-1 characters; text: any
  // Latin-1 but NUL). Either is cut to fit.
  void AddText(const std::string& key, const std::string& text);
  // After the last row: ends the file, flushes it to the disk and names it `name` in the folder,
  // or, when that name is taken, "<stem>-2<ext>", "<stem>-3<ext>", ...; returns the path given.
  // Throws PictureWriteError (the temporary is removed).
  std::filesystem::path Finish(const std::string& name);
  // Gives up: the temporary is removed.
  void Abort();

  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  struct Png;
  [[noreturn]] void Fail(std::string what);

  std::filesystem::path folder_, temporary_;
  int width_, height_, channels_;
  int rows_written_ = 0;
  std::unique_ptr<Png> png_;
  std::vector<std::pair<std::string, std::string>> texts_;
};

// Gives `from` (a finished file in `folder`) the name `name` there, or the first free
// "<stem>-N<ext>" (N = 2, 3, ...) when that is taken, without ever replacing a file; returns the
// path it took. Throws PictureWriteError.
std::filesystem::path RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& folder,
                                             const std::string& name);

}  // namespace morvik::picture
