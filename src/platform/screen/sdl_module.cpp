// The program's side of the SDL module (see sdl_module.h): the window and sound-device entry
// points load the module on first use and call through its table.
#include "platform/screen/sdl_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/screen/frontend.h"
#include "platform/setup_error.h"

#ifndef MORVIK_SDL_MODULE_PATH
#define MORVIK_SDL_MODULE_PATH ""
#endif

namespace morvik {
namespace {

constexpr const char* kModuleName = "morvik_sdl.so";

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

// Looks beside the program first, then where the build put the module. Loaded once, never
// unloaded: the windows and devices it makes live until the program ends.
const SdlEntries& Entries(const std::string& what) {
  static const SdlEntries* entries = nullptr;
  if (entries) return *entries;
  std::string fault;
  for (const std::string& path : {ExecutableDirectory() + kModuleName, std::string(MORVIK_SDL_MODULE_PATH)}) {
    if (path.empty() || path == kModuleName) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      if (fault.empty()) fault = dlerror();
      continue;
    }
    using EntriesFunction = const SdlEntries* (*)();
    if (auto get = reinterpret_cast<EntriesFunction>(dlsym(module, "morvik_sdl_entries"))) {
      entries = get();
      return *entries;
    }
    fault = path + " holds no morvik_sdl_entries";
  }
  throw SetupError("cannot open " + what + ": the SDL module " + kModuleName + " cannot be loaded (" + fault + ")");
}

}  // namespace

std::unique_ptr<Frontend> CreateWindowFrontend(Platform& platform, const Options& options) {
  return Entries("a window").create_window_frontend(platform, options);
}

// Called for every box; a run without sound devices does not load the module for it.
void PrepareAudioDeviceNames(const std::string* capture, const std::string* playback) {
  if (!capture && !playback) return;
  Entries("the sound devices").prepare_audio_device_names(capture, playback);
}

void ListAudioDevices() { Entries("the sound devices").list_audio_devices(); }

std::unique_ptr<AudioSource> OpenCaptureDevice(const std::string& name) {
  return Entries("the capture device").open_capture_device(name);
}

std::unique_ptr<AudioSink> OpenPlaybackDevice(const std::string& name, int sample_rate) {
  return Entries("the playback device").open_playback_device(name, sample_rate);
}

}  // namespace morvik
