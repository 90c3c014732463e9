#pragma once
// The MORVIK fax line, sent and received alike: 480 lines, each a sync of 10 ticks and then 512
// pixels of one tick each, drawn across the PictureArea.
#include "engine/picture_area.h"

namespace morvik {

constexpr int kFaxPictureLines = kPictureAreaRows;        // 480
constexpr int kFaxLinePixelPairs = kPictureAreaWidth / 2;  // 256: pixels are taken two at a time
constexpr int kFaxSyncTicks = 10;

}  // namespace morvik
