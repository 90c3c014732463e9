#pragma once
// Screen capture (.raw with its .plt palette) to fax picture file conversion.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/picture_area.h"
#include "shell/screen.h"
#include "store/working_files.h"

namespace morvik {

struct Station;

constexpr int kCaptureColours = 16;
constexpr std::size_t kCapturePaletteBytes = 728;      // the part of a .plt file that is read
constexpr std::size_t kPaletteFirstIntensity = 7;      // entry k's intensity at 7 + 3k
constexpr std::size_t kPaletteEntryBytes = 3;
constexpr std::size_t kCaptureChunkBytes = 5120;       // 8 rows of 640 pixels
constexpr int kCaptureChunks = 60;                     // 480 rows
constexpr int kHighestStartPixel = kFaxScreenWidth - kPictureAreaWidth;  // 128

using PaletteRanking = std::array<std::uint8_t, kCaptureColours>;

// The palette's 16 intensities, p(k) = byte 7 + 3k of the palette file's first 728 bytes.
std::array<std::uint8_t, kCaptureColours> PaletteIntensities(const std::uint8_t* palette_file);
// The display attribute for each capture index: the brightest intensity present (63 down to 0)
// becomes 15, the next 14, and so on; of equal intensities only the highest-numbered entry gets
// a level; every other entry gets 0.
PaletteRanking RankPalette(const std::array<std::uint8_t, kCaptureColours>& intensities);

// Main menu F; after each conversion the dialog starts again, Q returns to the main menu.
Screen CaptureToFax(Station& station);

}  // namespace morvik
