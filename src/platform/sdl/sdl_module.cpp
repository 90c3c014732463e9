// The program's side of the SDL module (see sdl_module.h): loads it on first use.
#include "platform/sdl/sdl_module.h"

#include <string>

#include "platform/module_loader.h"
#include "platform/setup_error.h"

#ifndef MORVIK_SDL_MODULE_PATH
#define MORVIK_SDL_MODULE_PATH ""
#endif

namespace morvik {
namespace {

constexpr const char* kModuleName = "morvik_sdl.so";

}  // namespace

// Looks beside the program first, then where the build put the module. Loaded once, never
// unloaded: the windows and devices it makes live until the program ends.
const SdlEntries& SdlModule(const std::string& what) {
  static const SdlEntries* entries = nullptr;
  if (entries) return *entries;
  std::string fault;
  if (void* get = FindModuleEntry(kModuleName, MORVIK_SDL_MODULE_PATH, "morvik_sdl_entries", fault)) {
    using EntriesFunction = const SdlEntries* (*)();
    entries = reinterpret_cast<EntriesFunction>(get)();
    return *entries;
  }
  throw SetupError("cannot open " + what + ": the SDL module " + kModuleName + " cannot be loaded (" + fault + ")");
}

}  // namespace morvik
