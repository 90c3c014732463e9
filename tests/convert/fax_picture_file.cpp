/*
 * Packs 4-bit attributes into the four planar strips of a fax picture file and unpacks them again.
 * Both directions compute the same offsets, so a change to the layout has to be made in both.
 */
#include "convert/fax_picture_file.h"

#include "support/test_rig.h"

namespace morvik::test {
namespace {
constexpr int kWidth = 512, kStripRows = 120, kStrips = 4, kPlaneBytes = 64;
constexpr std::size_t kSection = 32768, kHeader = 7, kStripHeader = 4, kRowBytes = 4 * kPlaneBytes;
}  // namespace

void WriteFaxPictureFile(const std::filesystem::path& file, const std::function<int(int, int)>& attribute) {
  std::vector<std::uint8_t> bytes(kStrips * kSection, 0);
  for (int k = 0; k < kStrips; ++k) {
    std::uint8_t* s = bytes.data() + k * kSection;
    const std::uint8_t header[] = {0xFD, 0x00, 0x00, 0x36, 0x00, 0xA8, 0x79, 0x00, 0x02, 0x78, 0x00};
    std::copy(std::begin(header), std::end(header), s);
    for (int r = 0; r < kStripRows; ++r)
      for (int x = 0; x < kWidth; ++x) {
        const int a = attribute(x, k * kStripRows + r);
        // Bit p of the attribute goes to plane p, leftmost pixel in the top bit. Attribute 5 at x
        // = 10, row 1 sets mask 0x20 in bytes 268 (plane 0) and 396 (plane 2) of the section.
        for (int p = 0; p < 4; ++p)
          if (a >> p & 1) s[kHeader + kStripHeader + r * kRowBytes + p * kPlaneBytes + x / 8] |= 0x80 >> (x % 8);
      }
  }
  WriteBytes(file, bytes);
}

std::vector<std::uint8_t> ReadFaxPictureFile(const std::filesystem::path& file) {
  const auto bytes = ReadBytes(file);
  // Callers have to check the size of the result before indexing it.
  if (bytes.size() != kStrips * kSection) return {};
  std::vector<std::uint8_t> picture(kWidth * kStripRows * kStrips);
  for (int k = 0; k < kStrips; ++k) {
    const std::uint8_t* s = bytes.data() + k * kSection + kHeader + kStripHeader;
    for (int r = 0; r < kStripRows; ++r)
      for (int x = 0; x < kWidth; ++x) {
        int a = 0;
        // This mirrors the writer's mask: x = 10 shifts its byte right by 5.
        for (int p = 0; p < 4; ++p) a |= (s[r * kRowBytes + p * kPlaneBytes + x / 8] >> (7 - x % 8) & 1) << p;
        picture[(k * kStripRows + r) * kWidth + x] = static_cast<std::uint8_t>(a);
      }
  }
  return picture;
}

}  // namespace morvik::test
