#pragma once
// Hand-made PNG files for the reader's limits: a valid signature, an IHDR claiming any size and
// a small IDAT, so a picture that would decode to gigabytes costs a few bytes on disk.
#include <cstdint>
#include <vector>

namespace morvik::test {

// colour_type 0 = grey, 2 = RGB; `rows` rows of zeros are compressed into the IDAT (the rest of
// the claimed rows are missing).
std::vector<std::uint8_t> PngClaiming(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                      std::uint32_t rows);

}  // namespace morvik::test
