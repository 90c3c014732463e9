#pragma once
// Live sound-card capture and playback for the box, through SDL2 audio.
#include <memory>
#include <string>

#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"

namespace morvik {

// Device names are SDL's names or, on a PulseAudio (or PipeWire) sound server, the server's own
// source and sink names (a sink's monitor, "testsink.monitor", included). Call once with the
// names the run will open (null for a device not used, "" for the default) before opening them.
void PrepareAudioDeviceNames(const std::string* capture, const std::string* playback);

// Prints to stdout the capture and playback device names that --rx-device=NAME and
// --tx-device=NAME accept, or one line saying why none can be found.
void ListAudioDevices();

// `name` "" is the system's default device. Throw SetupError naming the device when it cannot
// be opened.
std::unique_ptr<AudioSource> OpenCaptureDevice(const std::string& name);
std::unique_ptr<AudioSink> OpenPlaybackDevice(const std::string& name, int sample_rate);

}  // namespace morvik
