#pragma once
// Screens that "go to" another screen return the next screen's identifier to one dispatcher loop
// (app/station/screen_table.h) instead of calling it, so a long session never deepens the stack and no
// screen needs to know where another side's screens live.
#include <cstdint>

namespace morvik {

enum class Screen : std::uint8_t {
  kEnd,  // ends the loop

  // The fax side.
  kMainMenu,
  kFaxReception,
  kFaxDisplayMenu,
  kLoadFaxPicture,
  kRecallFaxPicture,
  kSaveFaxPicture,
  kSendFaxPicture,
  kMakeRecallCopy,
  kReferenceTone,
  kTuneFromMainMenu,
  kCaptureToFax,

  // The SSTV side.
  kEnterSstv,
  kSstvMenu,
  kSstvReception,
  kSstvDisplayLoop,
  kLoadSstvPicture,
  kSaveSstvPicture,
  kRecallSstvPicture,
  kSstvRepair,
  kSstvTransmitOptions,
  kGreyBars,
  kCalibrationTones,
  kTuneFromSstvMenu,
  kFaxToSstv,
};

}  // namespace morvik
