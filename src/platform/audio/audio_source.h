#pragma once
// Where the interface box's received audio comes from: a recording or a live capture device.
// Samples are mono floats in -1..1, read in blocks.
#include <cstddef>
#include <cstdint>

namespace morvik {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  virtual int SampleRate() const = 0;
  // Total samples of a recording when known beforehand; -1 for a live device or a stream of
  // unknown length.
  virtual std::int64_t Frames() const { return -1; }
  virtual bool Live() const { return false; }

  // Index of the next sample Read returns (counted from the first sample of the source). A live
  // device that had to drop samples nobody read moves it on by the number dropped.
  virtual std::int64_t Position() const = 0;
  // Reads up to `max` samples; returns how many were read, 0 at the end of the source. A live
  // device blocks until at least one sample has been captured (or the device has gone quiet for
  // good, which ends it).
  virtual std::size_t Read(float* out, std::size_t max) = 0;
  // Passes over up to `count` samples without delivering them; returns how many were passed.
  virtual std::int64_t Skip(std::int64_t count) = 0;
  // Whether Skip lands exactly where reading that far would (a seekable recording of plain or
  // losslessly packed samples, not lossy frames): a second reader may then start partway.
  virtual bool SeeksExactly() const { return false; }
};

}  // namespace morvik
