#pragma once
// The station's own picture files (.stv, .480), byte for byte as its saves write them, for
// morvik-convert. The layouts are the station's (store/station_layouts.h); this module reads
// them from there and touches no other station code.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/image.h"
#include "store/station_layouts.h"

namespace morvik::picture {

// --- SSTV pictures ---
constexpr std::uint8_t kSstvWhite = 60;  // the SSTV send turns 0..60 into black..white
constexpr std::uint8_t kSstvPaletteMax = kSstvPaletteGreys - 1;

using SstvWindow = std::array<std::uint8_t, kSstvWindowBytes>;

// Where an SSTV send reads the screen: `columns` pixels from first_x, column_step apart, on
// `rows` rows row_step apart from row 0.
struct SstvSendArea {
  int first_x, columns, column_step, rows, row_step;
};
constexpr SstvSendArea kSend36Area{.first_x = 64, .columns = 256, .column_step = 1, .rows = 200, .row_step = 1};
constexpr SstvSendArea kSend8Area{.first_x = 57, .columns = 120, .column_step = 2, .rows = 100, .row_step = 2};

// A freshly prepared SstvScreen: black, the SstvKeyLegend, the hidden bytes zero.
SstvWindow PreparedSstvScreen();
// The .stv file of a screen, as the station's save from the screen writes it.
std::vector<std::uint8_t> StvFileBytes(const SstvWindow& screen);
// The screen in a .stv file. Throws PictureError naming `name` for a file that is not one (no
// block-file marker, a block that does not cover the picture, bytes missing or left over).
SstvWindow ParseStvFile(std::span<const std::uint8_t> bytes, const std::string& name);

// --- Fax pictures ---
constexpr int kFaxWidth = kStripWidth, kFaxHeight = kFaxPictureRows;
constexpr int kFaxGreySteps = 16;  // attribute k shows grey 4k of 63

// The .480 file of 512 x 480 grey steps 0..15 (one channel), as the station's save writes it.
std::vector<std::uint8_t> FaxFileBytes(const Image& steps);
// The grey steps in a .480 file. Throws PictureError naming `name` for a file that is not one.
Image ParseFaxFile(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace morvik::picture
