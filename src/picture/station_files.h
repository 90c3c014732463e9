#pragma once
// The station's own picture files, byte for byte as its saves write them, for morvik-convert.
//
// .stv, the SSTV picture: a block file (marker FDh, segment, offset and length words,
// little-endian) of the 65,535-byte SstvScreen window: 320 x 200 bytes, pixel (x, y) at 320 y + x,
// palette index n showing grey n of 63, then 1,535 bytes never shown. 65,542 bytes.
//
// .480, the fax picture: four 32,768-byte sections, each a block file (segment 0, offset 0036h,
// length 79A8h = 31,144) of an ImageStrip (width 512, height 120, then 120 rows of four 64-byte
// bit planes, leftmost pixel in the most significant bit) and zeros. 131,072 bytes.
//
// The station's code keeps its own copy of these layouts; this module touches none of it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/image.h"

namespace morvik::picture {

// --- SSTV pictures ---
constexpr int kSstvScreenWidth = 320, kSstvScreenHeight = 200;
constexpr std::size_t kSstvWindowBytes = 65535;
constexpr std::size_t kSstvVisibleBytes = 64000;
constexpr std::size_t kStvFileBytes = 65542;
constexpr std::uint16_t kSstvScreenSegment = 0xA000;  // the segment word of every save from the screen
constexpr std::uint8_t kSstvWhite = 60;                // the SSTV send turns 0..60 into black..white
constexpr std::uint8_t kSstvPaletteMax = 63;           // index n shows grey n of 63
constexpr std::uint8_t kKeyLegendColour = 15;

using SstvWindow = std::array<std::uint8_t, kSstvWindowBytes>;

// Where an SSTV send reads the screen: `columns` pixels from first_x, column_step apart, on
// `rows` rows row_step apart from row 0.
struct SstvSendArea {
  int first_x, columns, column_step, rows, row_step;
};
constexpr SstvSendArea kSend36Area{.first_x = 64, .columns = 256, .column_step = 1, .rows = 200, .row_step = 1};
constexpr SstvSendArea kSend8Area{.first_x = 57, .columns = 120, .column_step = 2, .rows = 100, .row_step = 2};

// A freshly prepared SstvScreen: black, the key legend "<S>", "<T>", "<Q>", "<C>", "<R>" on text
// rows 1, 3, 5, 7, 9 in the 8 x 8 font and colour 15, the hidden bytes zero.
SstvWindow PreparedSstvScreen();
// The .stv file of a screen, as the station's save from the screen writes it.
std::vector<std::uint8_t> StvFileBytes(const SstvWindow& screen);
// The screen in a .stv file. Throws PictureError naming `name` for a file that is not one (no
// block-file marker, a block that does not cover the picture, bytes missing or left over).
SstvWindow ParseStvFile(std::span<const std::uint8_t> bytes, const std::string& name);

// --- Fax pictures ---
constexpr int kFaxWidth = 512, kFaxHeight = 480;
constexpr int kFaxGreySteps = 16;  // attribute k shows grey 4k of 63
constexpr std::size_t kFaxFileBytes = 131072;

// The .480 file of 512 x 480 grey steps 0..15 (one channel), as the station's save writes it.
std::vector<std::uint8_t> FaxFileBytes(const Image& steps);
// The grey steps in a .480 file. Throws PictureError naming `name` for a file that is not one.
Image ParseFaxFile(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace morvik::picture
