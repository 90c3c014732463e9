#pragma once
// A 16-bit mono WAV file through libsndfile, written under a temporary name and renamed into
// place only by Commit(), so a failed run leaves no partial file under the final name.
#include <memory>
#include <string>

#include "platform/audio/audio_sink.h"

namespace morvik::encode {

class WavOutput : public AudioSink {
 public:
  // Throws std::runtime_error naming `path` when the file cannot be created.
  WavOutput(const std::string& path, int sample_rate);
  ~WavOutput() override;  // an uncommitted file is removed

  int SampleRate() const override { return rate_; }
  void Write(const float* samples, std::size_t count) override;  // throws on a write error
  void WriteGap(std::size_t samples) override;
  void Finish() override;  // closes the file (Commit renames it)
  void Commit();           // throws when the file could not be completed

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_, temp_;
  int rate_;
  bool committed_ = false;
};

}  // namespace morvik::encode
