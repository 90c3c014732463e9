/*
 * Turns a block of memory into a file and back. Writing builds the header in a local buffer and
 * sends header and data through one of two output classes; reading takes the length from the
 * header and uses it to bound the copy. Segment and offset are carried along but have no say in
 * where the bytes land.
 */
#include "store/block_file.h"

#include <vector>

#include "platform/files.h"

namespace morvik {

BlockHeader ParseBlockHeader(const std::uint8_t* bytes) {
  BlockHeader h;
  h.marker = bytes[0];
  // Low byte first: 34h then 12h gives 1234h. Working byte by byte keeps the result independent of
  // the host's byte order.
  h.segment = static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8);
  h.offset = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
  h.length = static_cast<std::uint16_t>(bytes[5] | bytes[6] << 8);
  return h;
}

void SerializeBlockHeader(const BlockHeader& h, std::uint8_t* bytes) {
  bytes[0] = h.marker;
  bytes[1] = static_cast<std::uint8_t>(h.segment & 0xFF);
  bytes[2] = static_cast<std::uint8_t>(h.segment >> 8);
  bytes[3] = static_cast<std::uint8_t>(h.offset & 0xFF);
  bytes[4] = static_cast<std::uint8_t>(h.offset >> 8);
  bytes[5] = static_cast<std::uint8_t>(h.length & 0xFF);
  bytes[6] = static_cast<std::uint8_t>(h.length >> 8);
}

void WriteBlockFile(const std::string& name, std::uint16_t segment, std::uint16_t offset, const std::uint8_t* data,
                    std::uint16_t length, WriteMode mode) {
  std::uint8_t header[kBlockFileHeaderBytes];
  SerializeBlockHeader({kBlockFileMarker, segment, offset, length}, header);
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
  const std::size_t length = ParseBlockHeader(header).length;
  // Checked before dest is touched, so an oversized block leaves it unchanged.
  if (length > capacity) throw FileFailure("block in " + name + " is longer than its destination");
  if (missing == MissingBytes::kZero) {
    f.Read(dest, length);
  } else {
    // The scratch buffer keeps a short file from disturbing the tail: with length 100 and 60 bytes
    // present, dest[0..59] change and 100 is still returned.
    std::vector<std::uint8_t> bytes(length);
    const std::size_t got = f.Read(bytes.data(), length);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), dest);
  }
  return length;
}

}  // namespace morvik
