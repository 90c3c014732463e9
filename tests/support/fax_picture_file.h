#pragma once
// The fax picture file (.480) written and read in the test tree from its byte layout, apart from
// the program's own store: four 32768-byte sections, each a block file (FDh, segment word,
// offset word 0036h, length word 79A8h) holding an ImageStrip (width 512, height 120, then 120
// rows of four 64-byte planes, leftmost pixel in the most significant bit), then zeros.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fax_signal.h"

namespace morvik::test {

constexpr std::size_t kPictureFileBytes = 131072, kSectionBytes = 32768;
constexpr std::size_t kStripHeaderAt = 7, kStripRowsAt = 11, kStripRowBytes = 256;

// A 512 x 480 picture as a .480 file; `segment` fills the segment words.
std::vector<std::uint8_t> FaxPictureFileBytes(const GreyPicture& picture, std::uint16_t segment = 0x1234);
// The picture held in a .480 file's bytes (missing bytes read as 0).
GreyPicture PictureOfFaxFile(const std::vector<std::uint8_t>& bytes);

// The same as files: attribute(X, Y) for fax column 0..511 and line 0..479 gives 0..15; the
// segment words are 0.
void WriteFaxPictureFile(const std::filesystem::path& file, const std::function<int(int, int)>& attribute);
// The 512 x 480 attributes of a fax picture file, line after line; empty if the size is wrong.
std::vector<std::uint8_t> ReadFaxPictureFile(const std::filesystem::path& file);

}  // namespace morvik::test
