/*
 * Builds a PNG in memory chunk by chunk, filling each chunk's data first and then framing it with
 * length and checksum, so that the size in the header and the rows really stored can differ.
 */
#include "picture/png_bytes.h"

#include <zlib.h>

#include <string>

namespace morvik::test {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data but not the length, so it starts here; an index stays valid
  // when the vector reallocates.
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

}  // namespace

std::vector<std::uint8_t> PngClaiming(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                      std::uint32_t rows) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  Put32(ihdr, width);
  Put32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  const std::uint64_t channels = colour_type == 2 ? 3 : 1;
  // One filter byte, then the pixel bits rounded up to whole bytes: 100000 pixels of 1-bit grey
  // take 1 + 12500 = 12501.
  const std::uint64_t row_bytes = 1 + (static_cast<std::uint64_t>(width) * channels * bit_depth + 7) / 8;
  std::vector<std::uint8_t> raw(row_bytes * rows, 0);
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace morvik::test
