// The live sound devices, opened by the SDL module (platform/sdl/sdl_module.h) on first use.
#include <string>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/sdl/sdl_module.h"

namespace morvik {

// Called for every box; a run without sound devices does not load the module for it.
void PrepareAudioDeviceNames(const std::string* capture, const std::string* playback) {
  if (!capture && !playback) return;
  SdlModule("the sound devices").prepare_audio_device_names(capture, playback);
}

void ListAudioDevices() { SdlModule("the sound devices").list_audio_devices(); }

std::unique_ptr<AudioSource> OpenCaptureDevice(const std::string& name) {
  return SdlModule("the capture device").open_capture_device(name);
}

std::unique_ptr<AudioSink> OpenPlaybackDevice(const std::string& name, int sample_rate) {
  return SdlModule("the playback device").open_playback_device(name, sample_rate);
}

}  // namespace morvik
