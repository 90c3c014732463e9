#pragma once
// A recording as the box's input: any format and rate libsndfile reads, first channel only,
// streamed block by block so that a recording of any length takes little memory.
#include <memory>
#include <string>

#include "platform/audio/audio_source.h"

namespace morvik {

// Throws SetupError naming the file when it does not exist or holds no audio libsndfile reads.
std::unique_ptr<AudioSource> OpenAudioFileSource(const std::string& path);

}  // namespace morvik
