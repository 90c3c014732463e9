/*
 * Builds and reads the two fixed-layout picture files in memory; reading and writing the disk is
 * left to the caller. Both formats start with the same 7-byte block header, written by
 * PutBlockHeader and read back with Word. The parsers check sizes before they read the bytes those
 * sizes cover, so a file cut short ends in a PictureError. FaxFileBytes makes no such check and
 * needs a one-channel image of at least 512 x 480. No state is kept between calls.
 */
#include "picture/station_files.h"

#include <algorithm>

#include "platform/screen/font.h"

namespace morvik::picture {
namespace {

constexpr std::uint8_t kBlockMarker = 0xFD;
constexpr std::size_t kBlockHeaderBytes = 7;

// Fax sections.
constexpr int kStrips = 4, kStripRows = 120;
constexpr std::size_t kSectionBytes = 32768;
constexpr std::uint16_t kStripSegment = 0x0000, kStripOffset = 0x0036;
// 4 + 256 * 120 + 420 = 31,144. With the 7-byte header that takes 31,151 bytes of a section, and
// the remaining 1,617 stay zero.
constexpr std::uint16_t kStripBufferBytes = 31144;  // the StripBuffer: the strip and 420 zeros
constexpr std::size_t kStripHeaderBytes = 4;        // width in bits, height in rows
constexpr std::size_t kStripRowBytes = 256, kPlaneBytes = 64;

// The key legend as the SSTV screen's preparation prints it: one text line each, from row 1.
constexpr const char* kLegendLines[] = {"<S>", "", "<T>", "", "<Q>", "", "<C>", "", "<R>"};
constexpr int kCellWidth = 8, kCellHeight = 8;

void PutWord(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

void PutBlockHeader(std::uint8_t* at, std::uint16_t segment, std::uint16_t offset, std::uint16_t length) {
  at[0] = kBlockMarker;
  PutWord(at + 1, segment);
  PutWord(at + 3, offset);
  PutWord(at + 5, length);
}

}  // namespace

SstvWindow PreparedSstvScreen() {
  SstvWindow screen{};
  int row = 0;
  // Empty entries draw nothing but still advance row, which sets the keys 16 pixel rows apart. The
  // ninth entry, <R>, lands on pixel rows 64..71.
  for (const char* line : kLegendLines) {
    for (int column = 0; line[column]; ++column) {
      const unsigned char c = static_cast<unsigned char>(line[column]);
      for (int r = 0; r < kCellHeight; ++r)
        for (int b = 0; b < kCellWidth; ++b)
          if (kFont8x8[c][r] & (0x80u >> b))
            screen[static_cast<std::size_t>((row * kCellHeight + r) * kSstvScreenWidth + column * kCellWidth + b)] =
                kKeyLegendColour;
    }
    ++row;
  }
  return screen;
}

std::vector<std::uint8_t> StvFileBytes(const SstvWindow& screen) {
  std::vector<std::uint8_t> f(kStvFileBytes);
  // 65,535 is the largest value a length word can hold, so the cast loses nothing.
  PutBlockHeader(f.data(), kSstvScreenSegment, 0, static_cast<std::uint16_t>(kSstvWindowBytes));
  std::copy(screen.begin(), screen.end(), f.begin() + kBlockHeaderBytes);
  return f;
}

SstvWindow ParseStvFile(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < kBlockHeaderBytes || bytes[0] != kBlockMarker)
    throw PictureError(name + ": not an SSTV picture file (no block-file header)");
  // The segment and offset words are not checked, so a block saved from another address is
  // accepted too.
  const std::size_t length = Word(bytes.data() + 5);
  if (length < kSstvVisibleBytes)
    throw PictureError(name + ": not an SSTV picture file (its block of " + std::to_string(length) +
                       " bytes does not hold the 64000-byte screen)");
  if (bytes.size() < kBlockHeaderBytes + length)
    throw PictureError(name + ": SSTV picture file cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(kBlockHeaderBytes + length) + " bytes)");
  if (bytes.size() > kBlockHeaderBytes + length)
    throw PictureError(name + ": not an SSTV picture file (" + std::to_string(bytes.size()) + " bytes, longer than its block)");
  // A length word cannot exceed 65,535, the size of the window, so the copy fits. A shorter block,
  // down to 64,000 bytes, leaves the rest of the hidden bytes zero.
  SstvWindow screen{};
  std::copy_n(bytes.begin() + kBlockHeaderBytes, length, screen.begin());
  return screen;
}

std::vector<std::uint8_t> FaxFileBytes(const Image& steps) {
  // The pixel bits are ORed in below, so the buffer has to start as zeros; this also supplies the
  // padding after each strip.
  std::vector<std::uint8_t> f(kFaxFileBytes, 0);
  for (int k = 0; k < kStrips; ++k) {
    std::uint8_t* s = f.data() + kSectionBytes * static_cast<std::size_t>(k);
    PutBlockHeader(s, kStripSegment, kStripOffset, kStripBufferBytes);
    PutWord(s + kBlockHeaderBytes, kFaxWidth);
    PutWord(s + kBlockHeaderBytes + 2, kStripRows);
    std::uint8_t* rows = s + kBlockHeaderBytes + kStripHeaderBytes;
    for (int r = 0; r < kStripRows; ++r) {
      const std::uint8_t* line = steps.Row(kStripRows * k + r);
      std::uint8_t* out = rows + kStripRowBytes * static_cast<std::size_t>(r);
      for (int x = 0; x < kFaxWidth; ++x) {
        const int a = line[x] & 0x0F;
        // Bit p of the step goes to plane p. Step 5 at x = 10 has bits 0 and 2 set, so mask 20h is
        // set in bytes 1 and 129 of the row.
        for (int p = 0; p < 4; ++p)
          if (a & (1 << p)) out[kPlaneBytes * p + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return f;
}

Image ParseFaxFile(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < kFaxFileBytes)
    throw PictureError(name + ": fax picture file cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(kFaxFileBytes) + " bytes)");
  if (bytes.size() > kFaxFileBytes)
    throw PictureError(name + ": not a fax picture file (" + std::to_string(bytes.size()) + " bytes, not " +
                       std::to_string(kFaxFileBytes) + ")");
  Image steps(kFaxWidth, kFaxHeight, 1);
  for (int k = 0; k < kStrips; ++k) {
    const std::uint8_t* s = bytes.data() + kSectionBytes * static_cast<std::size_t>(k);
    // The block must cover the strip header and pixels, 4 + 256 * 120 = 30,724 bytes, and at most
    // the full buffer of 31,144, so a length without the 420 spare zeros also passes.
    if (s[0] != kBlockMarker || Word(s + 5) < kStripHeaderBytes + kStripRowBytes * kStripRows ||
        Word(s + 5) > kStripBufferBytes || Word(s + kBlockHeaderBytes) != kFaxWidth ||
        Word(s + kBlockHeaderBytes + 2) != kStripRows)
      throw PictureError(name + ": not a fax picture file (section " + std::to_string(k + 1) +
                         " is not a 512 x 120 strip)");
    const std::uint8_t* rows = s + kBlockHeaderBytes + kStripHeaderBytes;
    for (int r = 0; r < kStripRows; ++r) {
      const std::uint8_t* in = rows + kStripRowBytes * static_cast<std::size_t>(r);
      std::uint8_t* line = steps.Row(kStripRows * k + r);
      for (int x = 0; x < kFaxWidth; ++x) {
        int a = 0;
        // Gathers the pixel's bit from each plane, undoing the packing in FaxFileBytes; the result
        // is always 0..15.
        for (int p = 0; p < 4; ++p)
          if (in[kPlaneBytes * p + x / 8] & (0x80 >> (x % 8))) a |= 1 << p;
        line[x] = static_cast<std::uint8_t>(a);
      }
    }
  }
  return steps;
}

}  // namespace morvik::picture
