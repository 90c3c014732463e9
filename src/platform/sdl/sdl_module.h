#pragma once
// The window front end and the live sound devices use SDL2, whose libraries (X11, Wayland,
// PulseAudio, ALSA and theirs: some forty) take milliseconds to load. They are built into a
// module of their own, morvik_sdl.so, that the program loads the first time it opens a window
// or a sound device, so a headless run from files never loads them. This is the table of entry
// points the module hands over.
#include <memory>
#include <string>

namespace morvik {

class AudioSink;
class AudioSource;
class Frontend;
class Platform;
struct Options;

struct SdlEntries {
  std::unique_ptr<Frontend> (*create_window_frontend)(Platform& platform, const Options& options);
  void (*prepare_audio_device_names)(const std::string* capture, const std::string* playback);
  std::unique_ptr<AudioSource> (*open_capture_device)(const std::string& name);
  std::unique_ptr<AudioSink> (*open_playback_device)(const std::string& name, int sample_rate);
  void (*list_audio_devices)();
};

// The module's table, loaded on first use; throws SetupError naming `what` (the window or
// device asked for) when the module cannot be loaded.
const SdlEntries& SdlModule(const std::string& what);

}  // namespace morvik

// Exported by the module; the only symbol the program looks up in it.
extern "C" const morvik::SdlEntries* morvik_sdl_entries();
