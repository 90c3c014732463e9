// morvik: amateur-radio picture station (MORVIK fax, weather fax, SSTV).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/station/station_program.h"
#include "platform/audio/audio_device.h"
#include "platform/input/command_line.h"
#include "platform/input/options.h"
#include "platform/setup_error.h"

int main(int argc, char** argv) {
  using namespace morvik;
  GuardStandardDescriptors();
  Options options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    PrintFault("morvik", e.what());
    return kExitBadUse;
  }
  // Help comes before version, and version before the device list, when several are given. Each
  // returns without starting a session.
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return CloseStandardOutput("morvik", 0);
  }
  if (options.version) {
    std::printf("morvik %s\n", MORVIK_VERSION);
    return CloseStandardOutput("morvik", 0);
  }
  // A SetupError while listing ends with the same status as a bad option.
  if (options.list_devices) {
    try {
      ListAudioDevices();
      return CloseStandardOutput("morvik", 0);
    } catch (const SetupError& e) {
      PrintFault("morvik", e.what());
      return kExitBadUse;
    }
  }
  try {
    // RunProgram turns a SetupError into a status itself, so the handler below deals with other
    // exceptions and ends with 1.
    return RunProgram(options);
  } catch (const std::exception& e) {
    PrintFault("morvik", e.what());
    return 1;
  }
}
