#pragma once
// Test-side writer and reader of fax picture files (.480), from the file layout alone: four
// 32768-byte sections, each a block file (FDh, segment, 0036h, 79A8h) holding a 512 x 120 planar
// strip (width 512, height 120, then rows of four 64-byte planes), zeros after.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace morvik::test {

// attribute(X, Y): fax column 0..511, line 0..479 -> 0..15.
void WriteFaxPictureFile(const std::filesystem::path& file, const std::function<int(int, int)>& attribute);
// The 512 x 480 attributes of a fax picture file, line after line; empty if the size is wrong.
std::vector<std::uint8_t> ReadFaxPictureFile(const std::filesystem::path& file);

}  // namespace morvik::test
