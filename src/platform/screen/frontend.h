#pragma once
// Front ends: an SDL2 window or headless. The window turns keyboard events into keys and
// presents the display at most 60 times a second; headless ends the run when a menu waits and
// the key script has nothing more to give.
#include <memory>

namespace morvik {

class Platform;
struct Options;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Called from the virtual clock's hooks inside busy loops: events, frame presentation.
  virtual void Pump() {}
  // Called when a menu or prompt wait finds no key and the script has nothing to give.
  virtual void Idle() = 0;
  // Called once at the end of the run.
  virtual void Close() {}
};

std::unique_ptr<Frontend> CreateHeadlessFrontend(Platform& platform);
// Opens the SDL2 window; throws SetupError when no window can be opened.
std::unique_ptr<Frontend> CreateWindowFrontend(Platform& platform, const Options& options);

}  // namespace morvik
