// Loads the window module (see decode_window.h) the first time a window is asked for.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "app/decode/decode_window.h"

#ifndef MORVIK_DECODE_SDL_MODULE_PATH
#define MORVIK_DECODE_SDL_MODULE_PATH ""
#endif

namespace morvik::decode_app {
namespace {

constexpr const char* kModuleName = "morvik_decode_sdl.so";

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

std::unique_ptr<PictureWindow> OpenPictureWindow() {
  std::string fault;
  // Beside the program first, then where the build put it.
  for (const std::string& path : {ExecutableDirectory() + kModuleName, std::string(MORVIK_DECODE_SDL_MODULE_PATH)}) {
    if (path.empty() || path == kModuleName) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      if (fault.empty()) fault = dlerror();
      continue;
    }
    using EntriesFunction = const DecodeWindowEntries* (*)();
    auto get = reinterpret_cast<EntriesFunction>(dlsym(module, "morvik_decode_window_entries"));
    if (!get) {
      fault = path + " holds no morvik_decode_window_entries";
      continue;
    }
    std::string open_fault;
    if (auto window = get()->open_window(open_fault)) return window;
    throw std::runtime_error("cannot open the window: " + open_fault);
  }
  throw std::runtime_error("cannot open the window: the module " + std::string(kModuleName) + " cannot be loaded (" +
                           fault + ")");
}

}  // namespace morvik::decode_app
