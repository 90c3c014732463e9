#include "decode/shared_front_end.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/sample_range.h"

namespace morvik::decode {

SharedFrontEnd::SharedFrontEnd(double input_rate, int smoothing_samples, std::size_t block_samples)
    : front_(input_rate, smoothing_samples), block_(std::max<std::size_t>(1, block_samples)) {}

void SharedFrontEnd::Feed(const float* samples, std::size_t count) {
  for (std::size_t at = 0; at < count; at += block_) {
    const std::size_t n = std::min(block_, count - at);
    const float* in = samples + at;
    if (!WithinFullScale(in, n)) {
      clean_.assign(in, in + n);
      for (float& v : clean_) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
      in = clean_.data();
    }
    for (const auto& d : decoders_) d->TakeAudio({in, n});
    band_.clear();
    front_.Process(in, n, band_);
    for (const auto& d : decoders_) d->Take(band_);
  }
}

bool SharedFrontEnd::StartAt(std::int64_t samples, std::size_t feed) {
  if (!front_.CanPass()) return false;
  // Block by block as Feed would take them (a decoder's per-block work keeps to its own rhythm).
  const auto piece = static_cast<std::int64_t>(std::min(block_, std::max<std::size_t>(1, feed)));
  std::int64_t working = 0;
  for (std::int64_t at = 0; at < samples; at += piece) {
    working += front_.Pass(std::min(piece, samples - at));
    for (const auto& d : decoders_) d->PassBlock(working);
  }
  for (const auto& d : decoders_)
    if (!d->StartAt(working, samples)) return false;
  return true;
}

bool SharedFrontEnd::AddState(StateHash& hash) const {
  front_.AddState(hash);
  for (const auto& d : decoders_)
    if (!d->AddState(hash)) return false;
  return true;
}

bool SharedFrontEnd::Unsure() const {
  for (const auto& d : decoders_)
    if (d->Unsure()) return true;
  return false;
}

void SharedFrontEnd::Finish() {
  // The band signal runs behind the input by the filters' delay (and the smoothed frequency a
  // little more): silence that long brings the last input samples out to the decoders, so a
  // recording that ends at its last pixel still completes its last line.
  const double flush_s = front_.BandDelaySeconds() + (front_.HzDelaySamples() + 4) / kWorkingRateHz;
  const std::vector<float> silence(static_cast<std::size_t>(std::ceil(flush_s * front_.InputRate())), 0.0f);
  Feed(silence.data(), silence.size());
  for (const auto& d : decoders_) d->Finish();
}

}  // namespace morvik::decode
