// The program's side of the SDL module (see sdl_module.h): the window and sound-device entry
// points load the module on first use and call through its table.
#include "platform/screen/sdl_module.h"

#include <string>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/module_loader.h"
#include "platform/screen/frontend.h"
#include "platform/setup_error.h"

#ifndef MORVIK_SDL_MODULE_PATH
#define MORVIK_SDL_MODULE_PATH ""
#endif

namespace morvik {
namespace {

constexpr const char* kModuleName = "morvik_sdl.so";

// Looks beside the program first, then where the build put the module. Loaded once, never
// unloaded: the windows and devices it makes live until the program ends.
const SdlEntries& Entries(const std::string& what) {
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
