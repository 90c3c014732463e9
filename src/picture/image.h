#pragma once
// A picture in memory: 8-bit samples, one (grey) or three (RGB) a pixel, row by row from the top.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvik::picture {

struct Image {
  int width = 0, height = 0;
  int channels = 3;  // 1 grey, 3 RGB
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c, std::uint8_t fill = 0)
      : width(w), height(h), channels(c), pixels(static_cast<std::size_t>(w) * h * c, fill) {}
  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
  std::uint8_t* At(int x, int y) { return Row(y) + static_cast<std::size_t>(x) * channels; }
  const std::uint8_t* At(int x, int y) const { return Row(y) + static_cast<std::size_t>(x) * channels; }
};

// A picture file that cannot be read or written; the message is one line naming the file.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace morvik::picture
