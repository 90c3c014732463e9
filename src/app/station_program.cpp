/*
 * Runs the station once from parsed options and turns the way it ended into an exit status.
 */
#include "app/station_program.h"

#include <cstdio>
#include <memory>

#include "app/screen_table.h"
#include "platform/session.h"
#include "shell/startup.h"
#include "shell/station.h"

namespace morvik {

int RunProgram(const Options& options) {
  try {
    Session session(options);
    auto station = std::make_unique<Station>(session.platform());
    int status = 0;
    try {
      RunScreens(*station, StartUp(*station, options.station_text));
    } catch (const ProgramExit& e) {
      status = e.status;
    }
    // Also reached after a ProgramExit, whose status gives way to 2 if a snapshot failed.
    session.Finish();
    return session.SnapshotFailed() ? 2 : status;
  } catch (const SetupError& e) {
    std::fprintf(stderr, "morvik: %s\n", e.what());
    return 2;
  }
}

}  // namespace morvik
