#pragma once
// A recording that arrives through a pipe, standard input above all (`-`): a WAV or FLAC stream
// as libsndfile reads it from a pipe, or headerless signed 16-bit little-endian mono PCM. The
// stream is decoded as it comes; a stop request ends it even while the writer is silent.
#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/audio_source.h"

namespace morvik {

// Reads `fd` (not owned; standard input is 0). `raw_rate` > 0: headerless PCM at that rate.
// Waits for a header's arrival; throws SetupError naming `label` when what comes is no audio
// libsndfile reads. Once `stop` is set, the stream ends within a tenth of a second.
std::unique_ptr<AudioSource> OpenAudioStreamSource(int fd, const std::string& label, int raw_rate,
                                                   const std::atomic<bool>* stop);

}  // namespace morvik
