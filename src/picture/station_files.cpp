/*
 * Builds and parses the bytes of two picture file formats, both made of blocks with a short
 * header: a marker byte and little-endian words for segment, offset and length. An SSTV file is
 * one block holding a screen window of a byte per pixel. A fax file is a fixed run of strip
 * sections, each with its own header and with its pixels split into bit planes. The parsers check
 * sizes and headers before they copy or unpack, and throw PictureError when a check fails.
 */
#include "picture/station_files.h"

#include <algorithm>

#include "platform/screen/font.h"

namespace morvik::picture {
namespace {

constexpr int kCellWidth = 8, kCellHeight = 8;  // the SSTV screen's text cells

// Low byte first whatever the host's byte order: 512 (0x0200) is stored as 00 02.
void PutWord(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

void PutBlockHeader(std::uint8_t* at, std::uint16_t segment, std::uint16_t offset, std::uint16_t length) {
  at[0] = kBlockFileMarker;
  PutWord(at + kBlockSegmentAt, segment);
  PutWord(at + kBlockOffsetAt, offset);
  PutWord(at + kBlockLengthAt, length);
}

}  // namespace

// Starts from an all-zero window and sets only the lit pixels of the legend's glyphs, one legend
// line per text row from the top left.
SstvWindow PreparedSstvScreen() {
  SstvWindow screen{};
  int row = 0;
  for (const char* line : kSstvKeyLegend) {
    for (int column = 0; line[column]; ++column) {
      const unsigned char c = static_cast<unsigned char>(line[column]);
      // Bit 0x80 of a glyph byte is its leftmost pixel. For text row 1, column 2, the bit at r =
      // 3, b = 5 lands on screen row 11, pixel 21.
      for (int r = 0; r < kCellHeight; ++r)
        for (int b = 0; b < kCellWidth; ++b)
          if (kFont8x8[c][r] & (0x80u >> b))
            screen[static_cast<std::size_t>((row * kCellHeight + r) * kSstvScreenWidth + column * kCellWidth + b)] =
                kSstvLegendColour;
    }
    ++row;
  }
  return screen;
}

// The block covers the whole window, hidden bytes included, not just the visible screen.
std::vector<std::uint8_t> StvFileBytes(const SstvWindow& screen) {
  std::vector<std::uint8_t> f(kSstvFileBytes);
  PutBlockHeader(f.data(), kSstvScreenSegment, 0, static_cast<std::uint16_t>(kSstvWindowBytes));
  std::copy(screen.begin(), screen.end(), f.begin() + kBlockFileHeaderBytes);
  return f;
}

SstvWindow ParseStvFile(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < kBlockFileHeaderBytes || bytes[0] != kBlockFileMarker)
    throw PictureError(name + ": not an SSTV picture file (no block-file header)");
  const std::size_t length = Word(bytes.data() + kBlockLengthAt);
  // A block shorter than the window is accepted as long as it covers the visible screen.
  if (length < kSstvVisibleBytes)
    throw PictureError(name + ": not an SSTV picture file (its block of " + std::to_string(length) +
                       " bytes does not hold the " + std::to_string(kSstvVisibleBytes) + "-byte screen)");
  if (bytes.size() < kBlockFileHeaderBytes + length)
    throw PictureError(name + ": SSTV picture file cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(kBlockFileHeaderBytes + length) + " bytes)");
  if (bytes.size() > kBlockFileHeaderBytes + length)
    throw PictureError(name + ": not an SSTV picture file (" + std::to_string(bytes.size()) + " bytes, longer than its block)");
  // Zeroed first, so window bytes past a short block read as zero.
  SstvWindow screen{};
  std::copy_n(bytes.begin() + kBlockFileHeaderBytes, length, screen.begin());
  return screen;
}

// `steps` must be one channel of 512 x 480; its size is not checked here.
std::vector<std::uint8_t> FaxFileBytes(const Image& steps) {
  std::vector<std::uint8_t> f(kFaxPictureFileBytes, 0);
  for (int k = 0; k < kStripCount; ++k) {
    std::uint8_t* s = f.data() + kFaxSectionBytes * static_cast<std::size_t>(k);
    PutBlockHeader(s, kStripBlockSegment, kStripBlockOffset, static_cast<std::uint16_t>(kStripBufferBytes));
    PutWord(s + kBlockFileHeaderBytes, kFaxWidth);
    PutWord(s + kBlockFileHeaderBytes + 2, kStripRows);
    std::uint8_t* rows = s + kBlockFileHeaderBytes + kStripHeaderBytes;
    for (int r = 0; r < kStripRows; ++r) {
      // Strips are stacked top to bottom: row 5 of strip 2 is picture row 245.
      const std::uint8_t* line = steps.Row(kStripRows * k + r);
      std::uint8_t* out = rows + kStripRowBytes * static_cast<std::size_t>(r);
      for (int x = 0; x < kFaxWidth; ++x) {
        // Only the low four bits are kept, so 17 would be stored as 1.
        const int a = line[x] & 0x0F;
        // Each row holds its planes one after another, plane p carrying bit p of the step. Step 5
        // at x = 10 sets bit 0x20 of byte 1 in planes 0 and 2. The OR relies on the buffer
        // starting at zero.
        for (std::size_t p = 0; p < kStripPlanes; ++p)
          if (a & (1 << p)) out[kStripPlaneBytes * p + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return f;
}

// The exact size is settled first, so the section loop can index without further length checks.
Image ParseFaxFile(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < kFaxPictureFileBytes)
    throw PictureError(name + ": fax picture file cut short (" + std::to_string(bytes.size()) + " of " +
                       std::to_string(kFaxPictureFileBytes) + " bytes)");
  if (bytes.size() > kFaxPictureFileBytes)
    throw PictureError(name + ": not a fax picture file (" + std::to_string(bytes.size()) + " bytes, not " +
                       std::to_string(kFaxPictureFileBytes) + ")");
  Image steps(kFaxWidth, kFaxHeight, 1);
  for (int k = 0; k < kStripCount; ++k) {
    const std::uint8_t* s = bytes.data() + kFaxSectionBytes * static_cast<std::size_t>(k);
    // The block length may be anything from the strip's header and rows up to the full buffer.
    // Segment and offset are not compared.
    if (s[0] != kBlockFileMarker || Word(s + kBlockLengthAt) < kStripHeaderBytes + kStripRowBytes * kStripRows ||
        Word(s + kBlockLengthAt) > kStripBufferBytes || Word(s + kBlockFileHeaderBytes) != kFaxWidth ||
        Word(s + kBlockFileHeaderBytes + 2) != kStripRows)
      throw PictureError(name + ": not a fax picture file (section " + std::to_string(k + 1) +
                         " is not a 512 x 120 strip)");
    const std::uint8_t* rows = s + kBlockFileHeaderBytes + kStripHeaderBytes;
    for (int r = 0; r < kStripRows; ++r) {
      const std::uint8_t* in = rows + kStripRowBytes * static_cast<std::size_t>(r);
      std::uint8_t* line = steps.Row(kStripRows * k + r);
      for (int x = 0; x < kFaxWidth; ++x) {
        // The reverse of the packing in FaxFileBytes: bits gathered from planes 0 and 2 give step
        // 5.
        int a = 0;
        for (std::size_t p = 0; p < kStripPlanes; ++p)
          if (in[kStripPlaneBytes * p + x / 8] & (0x80 >> (x % 8))) a |= 1 << p;
        line[x] = static_cast<std::uint8_t>(a);
      }
    }
  }
  return steps;
}

}  // namespace morvik::picture
