#pragma once
// The box's transmitted audio into a 16-bit mono WAV file.
#include <memory>
#include <string>

#include "platform/audio/audio_sink.h"

namespace morvik {

// Throws SetupError naming the file when it cannot be created.
std::unique_ptr<AudioSink> CreateWavFileSink(const std::string& path, int sample_rate);

}  // namespace morvik
