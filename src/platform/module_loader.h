#pragma once
// Finds a module of the programs' (a shared object holding an optional part such as the SDL
// window) beside the running program first, then where the build put it, and returns what its
// entry function gives.
#include <string>

namespace morvik {

// `name`: the module's file name; `build_path`: its full path in the build folder (may be
// empty); `entry`: the entry function's symbol. Returns its address, for the caller to cast to
// the function's own type, or nullptr with `fault` saying why no module could be used. A module
// once loaded stays loaded.
void* FindModuleEntry(const std::string& name, const std::string& build_path, const char* entry,
                              std::string& fault);

}  // namespace morvik
