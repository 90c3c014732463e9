#pragma once
// Block files (the layout in store/station_layouts.h): strip, recall, SSTV picture and temp.bin
// files are block files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/station_layouts.h"

namespace morvik {

struct BlockHeader {
  std::uint8_t marker = kBlockFileMarker;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

// The header's seven bytes, and back.
BlockHeader ParseBlockHeader(const std::uint8_t* bytes);
void SerializeBlockHeader(const BlockHeader& header, std::uint8_t* bytes);

enum class WriteMode {
  kDirect,  // create the file in place (temporary working files)
  kSafe,    // write a temporary file and rename it over the old one only when complete
};

// Writes a block file. Throws FileFailure; in kSafe mode an earlier file of that name stays intact.
void WriteBlockFile(const std::string& name, std::uint16_t segment, std::uint16_t offset, const std::uint8_t* data,
                    std::uint16_t length, WriteMode mode);

enum class MissingBytes {
  kZero,  // bytes the file lacks are written as 0
  kKeep,  // bytes the file lacks leave the destination as it was
};

// Reads the header and then as many bytes as its length word says into dest. Marker, segment
// and offset are not checked. Throws FileFailure when the file cannot be opened or the length
// word exceeds `capacity`. Returns the length word.
std::size_t ReadBlockFile(const std::string& name, std::uint8_t* dest, std::size_t capacity, MissingBytes missing);

}  // namespace morvik
