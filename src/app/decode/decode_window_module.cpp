// Loads the window module (see decode_window.h) the first time a window is asked for.
#include <stdexcept>

#include "app/decode/decode_window.h"
#include "platform/module_loader.h"

#ifndef MORVIK_DECODE_SDL_MODULE_PATH
#define MORVIK_DECODE_SDL_MODULE_PATH ""
#endif

namespace morvik::decode_app {
namespace {

constexpr const char* kModuleName = "morvik_decode_sdl.so";

}  // namespace

// Looks the entry function up by name in the module, then calls it through the table it returns.
// The cast must agree with the declaration in decode_window.h, since the compiler cannot check it.
std::unique_ptr<PictureWindow> OpenPictureWindow() {
  std::string fault;
  if (void* get = FindModuleEntry(kModuleName, MORVIK_DECODE_SDL_MODULE_PATH, "morvik_decode_window_entries", fault)) {
    using EntriesFunction = const DecodeWindowEntries* (*)();
    std::string open_fault;
    // A null window means the module was loaded but could not open one; open_fault then holds its
    // reason.
    if (auto window = reinterpret_cast<EntriesFunction>(get)()->open_window(open_fault)) return window;
    throw std::runtime_error("cannot open the window: " + open_fault);
  }
  throw std::runtime_error("cannot open the window: the module " + std::string(kModuleName) + " cannot be loaded (" +
                           fault + ")");
}

}  // namespace morvik::decode_app
