#pragma once
// Where pictures lie on the screens. The FaxScreen (640 x 480) holds the DisplayPanel at the
// left and the PictureArea, 512 columns wide, at its right; the SstvScreen's window is 320 x 200
// with the SstvWorkArea right of the legend.
#include "platform/screen/display.h"

namespace morvik {

constexpr int kFaxScreenWidth = Display::kFaxWidth;
constexpr int kFaxScreenRows = Display::kFaxHeight;
constexpr int kPictureAreaLeft = 128;
constexpr int kPictureAreaWidth = kFaxScreenWidth - kPictureAreaLeft;  // 512
constexpr int kPictureAreaRight = kFaxScreenWidth - 1;                 // 639
constexpr int kPictureAreaRows = kFaxScreenRows;                       // 480
constexpr int kDisplayPanelRight = kPictureAreaLeft - 2;               // 126: a blank column before the frame

constexpr int kSstvWorkAreaLeft = 37;  // columns 37..319 hold the picture, the legend lies left of them

}  // namespace morvik
