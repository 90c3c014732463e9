/*
 * Converts between a picture of 4-bit attributes and the bytes of a .480 file, in memory or on
 * disk. Both directions compute the same section, row and plane offsets, so a change to the layout
 * has to be made in both.
 */
#include "support/fax_picture_file.h"

#include <fstream>
#include <iterator>

namespace morvik::test {

std::vector<std::uint8_t> FaxPictureFileBytes(const GreyPicture& picture, std::uint16_t segment) {
  std::vector<std::uint8_t> f(kPictureFileBytes, 0);
  for (int k = 0; k < 4; ++k) {
    std::uint8_t* s = f.data() + kSectionBytes * k;
    // Words are stored low byte first: 0x00, 0x02 is the width 512.
    const std::uint8_t header[11] = {0xFD, static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(segment >> 8),
                                     0x36, 0x00, 0xA8, 0x79, 0x00, 0x02, 0x78, 0x00};
    std::copy(header, header + 11, s);
    for (int r = 0; r < 120; ++r)
      for (int x = 0; x < 512; ++x) {
        const int a = picture.at(x, 120 * k + r);
        for (int p = 0; p < 4; ++p)
          if (a & (1 << p)) s[kStripRowsAt + kStripRowBytes * r + 64 * p + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  }
  return f;
}

GreyPicture PictureOfFaxFile(const std::vector<std::uint8_t>& bytes) {
  const auto byte = [&](std::size_t i) -> int { return i < bytes.size() ? bytes[i] : 0; };
  return GreyPicture(512, 480, [&](int x, int y) {
    const std::size_t row = kSectionBytes * (y / 120) + kStripRowsAt + kStripRowBytes * (y % 120);
    int a = 0;
    for (int p = 0; p < 4; ++p)
      if (byte(row + 64 * p + x / 8) & (0x80 >> (x % 8))) a |= 1 << p;
    return a;
  });
}

void WriteFaxPictureFile(const std::filesystem::path& file, const std::function<int(int, int)>& attribute) {
  const std::vector<std::uint8_t> bytes = FaxPictureFileBytes(GreyPicture(512, 480, attribute), 0x0000);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFaxPictureFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Unpacking reads missing bytes as 0, so without this test a short file would pass for a
  // picture.
  if (bytes.size() != kPictureFileBytes) return {};
  return PictureOfFaxFile(bytes).grey;
}

}  // namespace morvik::test
