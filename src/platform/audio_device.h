#pragma once
// Live sound-card capture and playback for the box, through SDL2 audio.
#include <memory>
#include <string>

#include "platform/audio_sink.h"
#include "platform/audio_source.h"

namespace morvik {

// `name` "" is the system's default device. Throw SetupError naming the device when it cannot
// be opened.
std::unique_ptr<AudioSource> OpenCaptureDevice(const std::string& name);
std::unique_ptr<AudioSink> OpenPlaybackDevice(const std::string& name, int sample_rate);

}  // namespace morvik
