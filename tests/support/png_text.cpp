/*
 * Collects key and text pairs by walking a PNG's chunks in file order, checking neither the
 * signature nor the CRCs.
 */
#include "support/png_text.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace morvik::test {

std::map<std::string, std::string> PngTextChunks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> texts;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  // Starts past the 8-byte signature; 12 covers a chunk's length, type and CRC fields, so 10 data
  // bytes advance it by 22.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (at + 12 + length > bytes.size()) break;
    if (bytes.compare(at + 4, 4, "tEXt") == 0) {
      const std::string data = bytes.substr(at + 8, length);
      const std::size_t nul = data.find('\0');
      // A repeated key keeps its last text.
      if (nul != std::string::npos) texts[data.substr(0, nul)] = data.substr(nul + 1);
    }
    at += 12 + length;
  }
  return texts;
}

}  // namespace morvik::test
