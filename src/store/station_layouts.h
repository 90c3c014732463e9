#pragma once
// The station's own files byte for byte: the block file every save is made of, the SSTV picture
// (.stv) and the fax picture (.480) with its strips. The station's rooms and morvik-convert both
// read these layouts from here, so a size or a marker is written once.
#include <cstddef>
#include <cstdint>

#include "platform/screen/display.h"

namespace morvik {

// --- Block files: one saved block of memory. A 7-byte header (marker FDh, segment word, offset
// word, length word n, little-endian), then exactly n bytes.
constexpr std::uint8_t kBlockFileMarker = 0xFD;
constexpr std::size_t kBlockFileHeaderBytes = 7;
constexpr std::size_t kBlockSegmentAt = 1, kBlockOffsetAt = 3, kBlockLengthAt = 5;

// --- SSTV pictures (.stv): a block file (segment A000h, offset 0) of the SstvScreen's whole
// 65,535-byte window: 320 x 200 bytes, pixel (x, y) at 320 y + x, palette index n showing grey n
// of 63, then 1,535 bytes never shown. 65,542 bytes.
constexpr int kSstvScreenWidth = Display::kSstvWidth, kSstvScreenHeight = Display::kSstvHeight;
constexpr std::size_t kSstvWindowBytes = Display::kSstvWindowBytes;
constexpr std::size_t kSstvVisibleBytes = std::size_t{kSstvScreenWidth} * kSstvScreenHeight;
constexpr std::size_t kSstvFileBytes = kBlockFileHeaderBytes + kSstvWindowBytes;
constexpr std::uint16_t kSstvScreenSegment = 0xA000;  // the segment word of every save from the screen
constexpr std::uint16_t kSstvWholeWindowLength = static_cast<std::uint16_t>(kSstvWindowBytes);  // FFFFh
constexpr const char* kSstvPictureExtension = ".stv";
// The SstvPalette: index n shows grey n of 63 in red, green and blue alike.
constexpr int kSstvPaletteGreys = 64;
// The SstvKeyLegend a prepared screen shows: one text line each from text row 1, in the 8 x 8
// font and colour 15.
constexpr const char* kSstvKeyLegend[] = {"<S>", "", "<T>", "", "<Q>", "", "<C>", "", "<R>"};
constexpr std::uint8_t kSstvLegendColour = 15;

// --- Fax pictures (.480): four 32,768-byte sections, each a block file (segment 0, offset 0036h,
// length 79A8h = 31,144: the whole StripBuffer) holding an ImageStrip and zeros. 131,072 bytes.
// An ImageStrip: width in pixels and height in rows (16-bit little-endian), then its rows, each
// four 64-byte bit planes, plane 0 first, leftmost pixel in the most significant bit.
constexpr int kStripCount = 4;
constexpr int kStripWidth = 512;  // the PictureArea's width
constexpr int kStripRows = 120;
constexpr std::size_t kStripHeaderBytes = 4;
constexpr std::size_t kStripPlanes = 4;
constexpr std::size_t kStripPlaneBytes = kStripWidth / 8;
constexpr std::size_t kStripRowBytes = kStripPlanes * kStripPlaneBytes;
constexpr std::size_t kImageStripBytes = kStripHeaderBytes + kStripRowBytes * kStripRows;  // 30,724
// The StripBuffer work area: an ImageStrip in its first 30,724 bytes, 420 zeros after.
constexpr std::size_t kStripBufferBytes = 31144;
constexpr std::size_t kStripFileBytes = kBlockFileHeaderBytes + kStripBufferBytes;  // 31,151: k.bin, r.k
constexpr std::uint16_t kStripBlockSegment = 0x0000;  // readers ignore it
constexpr std::uint16_t kStripBlockOffset = 0x0036;
constexpr std::size_t kFaxSectionBytes = 32768;
constexpr std::size_t kFaxPictureFileBytes = kStripCount * kFaxSectionBytes;  // 131,072
constexpr int kFaxPictureRows = kStripCount * kStripRows;                     // 480
constexpr const char* kFaxPictureExtension = ".480";

static_assert(kImageStripBytes == 30724 && kStripBufferBytes > kImageStripBytes);
static_assert(kStripFileBytes <= kFaxSectionBytes);
static_assert(kSstvFileBytes == 65542 && kSstvWholeWindowLength == 0xFFFF);

}  // namespace morvik
