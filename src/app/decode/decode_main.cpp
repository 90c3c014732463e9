// morvik-decode: every SSTV picture, weather chart and MORVIK fax picture in recordings or on a
// sound card, saved as PNG files. See README.md ("morvik-decode") and --help.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/decode/decode_console.h"
#include "app/decode/decode_makers.h"
#include "app/decode/decode_options.h"
#include "app/decode/decode_run.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

// The first interrupt (Ctrl-C, a kill, the terminal closed) ends the run gently: pictures in
// progress are saved and no temporary is left; a second one, with the handler reset, ends it at
// once. A reader of the report lines that goes away (`| head`) does not stop the decoding.
void CatchInterrupts() {
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvik::decode_app;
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
      return kExitRead;
    case DecodeOptions::Action::kVersion:
      std::printf("morvik-decode %s\n", MORVIK_VERSION);
      return kExitRead;
    case DecodeOptions::Action::kListModes:
      for (const auto& name : sstv_modes) std::printf("%s\n", name.c_str());
      std::printf("%s\n%s\n", kWefaxMode, kMorvikFaxMode);
      return kExitRead;
    case DecodeOptions::Action::kDecode:
      break;
  }
  CatchInterrupts();
  RunControl control;
  control.interrupted = &interrupted;
  return RunDecode(options, RealDecoderMakers(), console, control);
}
