// The window front end, made by the SDL module (platform/sdl/sdl_module.h) on first use.
#include "platform/screen/frontend.h"
#include "platform/sdl/sdl_module.h"

namespace morvik {

std::unique_ptr<Frontend> CreateWindowFrontend(Platform& platform, const Options& options) {
  return SdlModule("a window").create_window_frontend(platform, options);
}

}  // namespace morvik
