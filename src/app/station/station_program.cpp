#include "app/station/station_program.h"

#include <cstdio>
#include <memory>

#include "app/station/screen_table.h"
#include "platform/input/command_line.h"
#include "platform/session.h"
#include "platform/stop_signals.h"
#include "shell/startup.h"
#include "shell/station.h"

namespace morvik {

int RunProgram(const Options& options) {
  int status = 0;
  try {
    Session session(options);
    auto station = std::make_unique<Station>(session.platform());
    try {
      RunScreens(*station, StartUp(*station, options.station_text));
    } catch (const ProgramExit& e) {
      status = e.status;
    }
    session.Finish();
    if (session.SnapshotFailed()) status = 2;
  } catch (const SetupError& e) {
    PrintFault("morvik", e.what());
    return kExitBadUse;
  }
  // A run stopped by SIGINT, SIGTERM or SIGHUP ends by that signal once its files are finished.
  EndByPendingSignal();
  return status;
}

}  // namespace morvik
