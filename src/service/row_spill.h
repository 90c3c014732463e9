#pragma once
// Rows of a picture kept on the disk while it is received, so a chart of any length (its height
// known only when it ends) passes through a fixed amount of memory. The file has no name: it
// goes when closed, or with the process.
#include <cstdint>
#include <filesystem>
#include <span>

namespace morvik::service {

class RowSpill {
 public:
  // Throws picture::PictureWriteError when the folder refuses the file.
  RowSpill(const std::filesystem::path& folder, std::size_t row_bytes);
  ~RowSpill();
  RowSpill(const RowSpill&) = delete;
  RowSpill& operator=(const RowSpill&) = delete;

  // Throws picture::PictureWriteError (a full disk).
  void Put(std::int64_t row, std::span<const std::uint8_t> pixels);
  // A row never put reads as zeros.
  void Get(std::int64_t row, std::span<std::uint8_t> pixels) const;

 private:
  std::filesystem::path folder_;
  std::size_t row_bytes_;
  int fd_ = -1;
};

}  // namespace morvik::service
