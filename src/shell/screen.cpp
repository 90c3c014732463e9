/*
 * Runs screens in turn, each returning its successor, until one has nothing to run. A FileFailure
 * leads back to the current side's menu.
 */
#include "shell/screen.h"

#include "platform/files.h"
#include "shell/main_menu.h"
#include "shell/station.h"
#include "sstv/sstv_menu.h"

namespace morvik {

void RunScreens(Station& station, Screen next) {
  while (next.run) {
    try {
      next = next.run(station);
    } catch (const FileFailure&) {
      next = station.side == Side::kSstv ? Screen{ShowSstvMenu} : Screen{ShowMainMenu};
    }
  }
}

}  // namespace morvik
