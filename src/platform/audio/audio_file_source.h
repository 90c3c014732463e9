#pragma once
// A recording as the box's input: any format and rate libsndfile reads, first channel only,
// streamed block by block so that a recording of any length takes little memory.
#include <memory>
#include <string>

#include "platform/audio/audio_source.h"

struct SF_VIRTUAL_IO;

namespace morvik {

// Throws SetupError naming the file when it does not exist or holds no audio libsndfile reads.
// `raw_rate` > 0: the file is headerless signed 16-bit little-endian mono PCM at that rate.
std::unique_ptr<AudioSource> OpenAudioFileSource(const std::string& path, int raw_rate = 0);
// The same from an open descriptor (a pipe, say), which the source then owns; `label` names it in
// the error.
std::unique_ptr<AudioSource> OpenAudioDescriptorSource(int fd, const std::string& label, int raw_rate = 0);
// The same through libsndfile's virtual I/O; `io` and `user` must outlive the source.
std::unique_ptr<AudioSource> OpenAudioVirtualSource(SF_VIRTUAL_IO* io, void* user, const std::string& label);

}  // namespace morvik
