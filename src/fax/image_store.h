#pragma once
// Fax picture files. The unit of transfer is the ImageStrip (512 x 120 pixels of the
// PictureArea in planar form); a picture is four strips. Load (main menu L), recall (main menu
// R), save (display menu S) and the recall copy (display menu Q), and their building blocks.
#include <cstdint>
#include <string>

#include "engine/picture_area.h"
#include "shell/screen.h"
#include "store/block_file.h"
#include "store/station_layouts.h"
#include "store/working_files.h"

namespace morvik {

struct Station;

static_assert(kStripWidth == kPictureAreaWidth, "a strip is the PictureArea's width");

// Building blocks, also used by the conversions.
void CaptureStrip(Station& station, int top, int left = kPictureAreaLeft);  // into the StripBuffer
void DrawStrip(Station& station, int top);                     // throws FileFailure when it would leave the screen
// The whole StripBuffer as a block file (31151 bytes); kSafe replaces an earlier file only when
// the new one is complete.
void WriteStripBlockFile(Station& station, const std::string& name, WriteMode mode = WriteMode::kDirect);
// Reads a block file's bytes into the StripBuffer from its start (missing bytes as 0); throws
// FileFailure when the file is missing or its length word exceeds the StripBuffer.
void ReadStripBlockFile(Station& station, const std::string& name);
void SplitPictureFile(const std::string& name);  // name.480 -> 1.bin..4.bin
void JoinStripFiles(const std::string& name);    // 1.bin..4.bin -> name.480 (replaced only when complete)

Screen LoadFaxPicture(Station& station);
Screen RecallFaxPicture(Station& station);
// Display menu S; returns the display menu.
Screen SaveFaxPicture(Station& station);
// Display menu Q: writes r.1..r.4, sets RecallCopyMade, returns the main menu.
Screen MakeRecallCopy(Station& station);

}  // namespace morvik
