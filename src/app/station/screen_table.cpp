/*
 * Links each screen identifier to the function that shows it and runs the screens one after
 * another. A screen returns the identifier of the next one instead of calling it, so moving
 * between menus does not deepen the stack. All screens work on the one Station handed to them.
 */
#include "app/station/screen_table.h"

#include "convert/capture_to_fax.h"
#include "convert/fax_to_sstv.h"
#include "fax/display_menu.h"
#include "fax/fax_reception.h"
#include "fax/fax_sending.h"
#include "fax/image_store.h"
#include "platform/files.h"
#include "shell/main_menu.h"
#include "shell/station.h"
#include "sstv/display_loop.h"
#include "sstv/repair.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_reception.h"
#include "sstv/sstv_store.h"
#include "sstv/transmit_options.h"
#include "tones/calibration_tones.h"
#include "tones/reference_tone.h"
#include "tones/tune_display.h"

namespace morvik {

ScreenFn ScreenFunction(Screen screen) {
  switch (screen) {
    case Screen::kEnd: return nullptr;
    case Screen::kMainMenu: return ShowMainMenu;
    case Screen::kFaxReception: return StartFaxReception;
    case Screen::kFaxDisplayMenu: return FaxDisplayMenu;
    case Screen::kLoadFaxPicture: return LoadFaxPicture;
    case Screen::kRecallFaxPicture: return RecallFaxPicture;
    case Screen::kSaveFaxPicture: return SaveFaxPicture;
    case Screen::kSendFaxPicture: return SendFaxPicture;
    case Screen::kMakeRecallCopy: return MakeRecallCopy;
    case Screen::kReferenceTone: return ReferenceTone;
    case Screen::kTuneFromMainMenu: return TuneFromMainMenu;
    case Screen::kCaptureToFax: return CaptureToFax;
    case Screen::kEnterSstv: return EnterSstv;
    case Screen::kSstvMenu: return ShowSstvMenu;
    case Screen::kSstvReception: return StartSstvReception;
    case Screen::kSstvDisplayLoop: return SstvDisplayLoop;
    case Screen::kLoadSstvPicture: return LoadSstvPicture;
    case Screen::kSaveSstvPicture: return SaveSstvPicture;
    case Screen::kRecallSstvPicture: return RecallSstvPicture;
    case Screen::kSstvRepair: return SstvRepair;
    case Screen::kSstvTransmitOptions: return SstvTransmitOptions;
    case Screen::kGreyBars: return GreyBars;
    case Screen::kCalibrationTones: return CalibrationToneOptions;
    case Screen::kTuneFromSstvMenu: return TuneFromSstvMenu;
    case Screen::kFaxToSstv: return FaxToSstv;
  }
  // Reached only by a value that matches no case; RunScreens then stops as it does for kEnd.
  return nullptr;
}

void RunScreens(Station& station, Screen next) {
  while (const ScreenFn run = ScreenFunction(next)) {
    try {
      // If the screen throws, `next` is not assigned here, so the handler must choose the next
      // screen.
      next = run(station);
    } catch (const FileFailure&) {
      // Uses the side as it stood when the failure came, so a screen that changes sides should set
      // it before touching files, as CaptureToFax does. A ProgramExit is left to RunProgram.
      next = station.side == Side::kSstv ? Screen::kSstvMenu : Screen::kMainMenu;
    }
  }
}

}  // namespace morvik
