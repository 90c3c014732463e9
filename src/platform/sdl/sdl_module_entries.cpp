// Built into the SDL module only (see sdl_module.h): the entries the program calls through.
#include "platform/audio/audio_device.h"
#include "platform/screen/frontend.h"
#include "platform/sdl/sdl_module.h"

extern "C" __attribute__((visibility("default"))) const morvik::SdlEntries* morvik_sdl_entries() {
  static const morvik::SdlEntries entries{morvik::CreateWindowFrontend, morvik::PrepareAudioDeviceNames,
                                          morvik::OpenCaptureDevice, morvik::OpenPlaybackDevice,
                                          morvik::ListAudioDevices};
  return &entries;
}
