#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace morvik {
namespace {

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

void* FindModuleEntry(const std::string& name, const std::string& build_path, const char* entry,
                              std::string& fault) {
  fault.clear();
  // Beside the program (the build folder), where an install puts it (PREFIX/lib/morvik beside
  // PREFIX/bin), then where the build made it.
  const std::string here = ExecutableDirectory();
  for (const std::string& path : {here + name, here + "../lib/morvik/" + name, build_path}) {
    if (path.empty() || path == name) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      if (fault.empty()) fault = dlerror();
      continue;
    }
    if (void* function = dlsym(module, entry)) return function;
    fault = path + " holds no " + entry;
  }
  return nullptr;
}

}  // namespace morvik
