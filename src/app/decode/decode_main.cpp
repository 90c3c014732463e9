// morvik-decode: every SSTV picture, weather chart and MORVIK fax picture in recordings or on a
// sound card, saved as PNG files. See README.md ("morvik-decode") and --help.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/decode/decode_console.h"
#include "app/decode/decode_makers.h"
#include "app/decode/decode_options.h"
#include "app/decode/decode_run.h"
#include "modes/mode_list.h"
#include "platform/audio/audio_device.h"
#include "platform/input/command_line.h"
#include "platform/save_guard.h"

namespace {

constexpr const char* kProgram = "morvik-decode";

std::atomic<bool> interrupted{false};

}  // namespace

int main(int argc, char** argv) {
  using namespace morvik;
  using namespace morvik::decode_app;
  GuardStandardDescriptors();
  const std::vector<std::string> sstv_modes = SstvModeNames();
  Console console(stdout, stderr, isatty(fileno(stderr)) != 0);
  DecodeOptions options;
  try {
    options = ParseDecodeOptions(std::vector<std::string>(argv + 1, argv + argc), sstv_modes);
  } catch (const UsageError& e) {
    console.Problem(e.what());
    return kExitUsage;
  }
  switch (options.action) {
    case DecodeOptions::Action::kHelp:
      std::fputs(DecodeUsage().c_str(), stdout);
      return CloseStandardOutput(kProgram, kExitRead);
    case DecodeOptions::Action::kVersion:
      std::printf("morvik-decode %s\n", MORVIK_VERSION);
      return CloseStandardOutput(kProgram, kExitRead);
    case DecodeOptions::Action::kListModes:
      std::fputs(modes::ModeListText().c_str(), stdout);
      return CloseStandardOutput(kProgram, kExitRead);
    case DecodeOptions::Action::kListDevices:
      try {
        ListAudioDevices();
      } catch (const std::exception& e) {
        console.Problem(e.what());
        return kExitUsage;
      }
      return CloseStandardOutput(kProgram, kExitRead);
    case DecodeOptions::Action::kDecode:
      break;
  }
  // The first interrupt (Ctrl-C, a kill, the terminal closed) ends the run gently: pictures in
  // progress are saved and no temporary is left; a second one ends it at once, a save under way
  // finished first.
  CatchStopSignals(interrupted);
  RunControl control;
  control.interrupted = &interrupted;
  const int status = RunDecode(options, RealDecoderMakers(), console, control);
  return CloseStandardOutput(kProgram, status, console.OutputError());
}
