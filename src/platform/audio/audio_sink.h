#pragma once
// Where the interface box's transmitted audio goes: a WAV file or a live playback device.
#include <cstddef>

namespace morvik {

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  virtual int SampleRate() const = 0;
  // Appends samples (mono floats in -1..1). A live device blocks while it already holds more
  // than a short stretch not yet played, so output never runs far ahead of the sound card.
  virtual void Write(const float* samples, std::size_t count) = 0;
  // The quiet stretch between two transmissions: a file records it as silence; a live device
  // plays silence on its own whenever nothing is queued, so it writes nothing.
  virtual void WriteGap(std::size_t samples) = 0;
  // Everything written reaches the file or has been played.
  virtual void Finish() = 0;
};

}  // namespace morvik
