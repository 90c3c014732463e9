#pragma once
// One front end for several decoders: the audio is filtered, brought to the working rate and
// discriminated once, and every decoder of the run takes the same band samples. The SSTV and fax
// decoders each cost about as much as the front end alone, so sharing it is most of the saving
// of running them together.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "decode/events.h"
#include "decode/front_end.h"

namespace morvik::decode {

// A decoder fed the band samples of a front end it does not own.
class BandDecoder {
 public:
  virtual ~BandDecoder() = default;
  // The working samples one block of input completed (possibly none).
  virtual void Take(std::span<const BandSample> band) = 0;
  // The block of input itself (full scale, finite), given before its working samples; for
  // signals outside the band.
  virtual void TakeAudio(std::span<const float> /*audio*/) {}
  // The stream has ended: a picture in progress ends with what came.
  virtual void Finish() = 0;
  // Whether it reads BandSample::hz; where no decoder of a front end does, it is not worked out.
  virtual bool ReadsHz() const { return true; }
  // Starting partway (StreamDecoder::StartAt): each block of the stream before the start has
  // gone by, `working` band samples in all at its end, as silence...
  virtual void PassBlock(std::int64_t /*working*/) {}
  // ...and then `working` band samples, from `input` samples of audio, have gone.
  virtual bool StartAt(std::int64_t /*working*/, std::int64_t /*input*/) { return false; }
  // As StreamDecoder::AddState.
  virtual bool AddState(StateHash& /*hash*/) const { return false; }
  // Whether it has read something of its state that starting partway could not give it (and
  // its events since may differ from a whole pass's).
  virtual bool Unsure() const { return false; }
};

// Audio in, band samples out to every decoder added, in the order they were added.
class SharedFrontEnd final : public StreamDecoder {
 public:
  // `block_samples`: input samples taken at a time; each decoder gets the band of one block at a
  // time, so a decoder's per-block work (polls, searches) runs that often.
  SharedFrontEnd(double input_rate, int smoothing_samples, std::size_t block_samples);

  const FrontEnd& Front() const { return front_; }
  // A null decoder (one the stream's rate cannot serve) is left out.
  void Add(std::unique_ptr<BandDecoder> decoder) {
    if (!decoder) return;
    decoders_.push_back(std::move(decoder));
    bool hz = false;
    for (const auto& d : decoders_) hz = hz || d->ReadsHz();
    front_.SetHzWanted(hz);
  }

  // Impossible samples (NaN, infinities, values beyond full scale) are read as silence or full
  // scale before the front end.
  void Feed(const float* samples, std::size_t count) override;
  void Finish() override;
  bool StartAt(std::int64_t samples, std::size_t feed) override;
  bool AddState(StateHash& hash) const override;
  bool Unsure() const override;

 private:
  FrontEnd front_;
  std::size_t block_;
  std::vector<std::unique_ptr<BandDecoder>> decoders_;
  std::vector<float> clean_;
  std::vector<BandSample> band_;
};

}  // namespace morvik::decode
