#pragma once
// The box's transmitted audio into a 16-bit mono WAV file.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/audio_sink.h"

namespace morvik {

// A WAV file's sizes are 32-bit: its audio data must stay below 4 GiB (with room for the
// header), about 3 hours at 192 kHz and 12 at 48 kHz.
constexpr std::uint64_t kWavDataLimitBytes = 0xFFFFFFFFull - 4096;

// Throws SetupError naming the file when it cannot be created. Audio beyond `data_limit_bytes`
// is not written: the file is closed with a correct header and one line says so.
std::unique_ptr<AudioSink> CreateWavFileSink(const std::string& path, int sample_rate,
                                             std::uint64_t data_limit_bytes = kWavDataLimitBytes);

}  // namespace morvik
