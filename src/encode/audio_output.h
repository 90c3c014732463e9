#pragma once
// A transmission as a mono audio file through libsndfile, in the format its name's extension
// names: .wav (16-bit PCM), .flac (16-bit) or .ogg (Vorbis); "-" (standard output), a device
// or a FIFO get a WAV.
// Written whole or not at all (platform/program_output.h): nothing stands under the final name
// until Commit().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_sink.h"

namespace morvik::encode {

enum class AudioFormat { kWav, kFlac, kOgg };
// The format `path` names; none for an extension that is no audio format written.
std::optional<AudioFormat> AudioFormatOf(const std::string& path);

class AudioOutput : public AudioSink {
 public:
  // Throws std::runtime_error naming `path` when it names no format written, is one of
  // `inputs`, or cannot be created.
  AudioOutput(const std::string& path, int sample_rate, const std::vector<std::string>& inputs);
  ~AudioOutput() override;  // an uncommitted file is removed

  int SampleRate() const override { return rate_; }
  void Write(const float* samples, std::size_t count) override;  // throws on a write error
  void WriteGap(std::size_t samples) override;
  void Finish() override;  // ends the audio (Commit puts the file in place)
  void Commit();           // throws when the file could not be completed

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
  int rate_;
};

}  // namespace morvik::encode
