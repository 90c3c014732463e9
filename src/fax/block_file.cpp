/*
 * Writes and reads a block of bytes behind a seven-byte header: a marker, then segment, offset and
 * length as words with the low byte first. On reading, the length word alone decides how much is
 * taken.
 */
#include "fax/block_file.h"

#include <vector>

#include "platform/files.h"

namespace morvik {

void WriteBlockFile(const std::string& name, std::uint16_t segment, std::uint16_t offset, const std::uint8_t* data,
                    std::uint16_t length, WriteMode mode) {
  const std::uint8_t header[kBlockFileHeaderBytes] = {
      kBlockFileMarker,
      static_cast<std::uint8_t>(segment & 0xFF), static_cast<std::uint8_t>(segment >> 8),
      static_cast<std::uint8_t>(offset & 0xFF),  static_cast<std::uint8_t>(offset >> 8),
      static_cast<std::uint8_t>(length & 0xFF),  static_cast<std::uint8_t>(length >> 8)};
  if (mode == WriteMode::kSafe) {
    SafeOutputFile f(name);
    f.Write(header, sizeof header);
    f.Write(data, length);
    f.Commit();
  } else {
    OutputFile f(name);
    f.Write(header, sizeof header);
    f.Write(data, length);
    f.Close();
  }
}

std::size_t ReadBlockFile(const std::string& name, std::uint8_t* dest, std::size_t capacity, MissingBytes missing) {
  InputFile f(name);
  std::uint8_t header[kBlockFileHeaderBytes];
  f.Read(header, sizeof header);
  // Bytes 36h, 01h give 0x36 + 0x100 = 310.
  const std::size_t length = header[5] | header[6] << 8;
  if (length > capacity) throw FileFailure("block in " + name + " is longer than its destination");
  if (missing == MissingBytes::kZero) {
    f.Read(dest, length);
  } else {
    // The detour through a buffer copies just the bytes the file really had, so a short file
    // leaves the rest of dest as it was.
    std::vector<std::uint8_t> bytes(length);
    const std::size_t got = f.Read(bytes.data(), length);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), dest);
  }
  // The header's length, even when the file ended sooner.
  return length;
}

}  // namespace morvik
