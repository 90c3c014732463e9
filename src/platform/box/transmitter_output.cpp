#include "platform/box/transmitter_output.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_sink.h"
#include "platform/box/tone_generator.h"

namespace morvik {
namespace {

// Output is rendered at least every 10 ms of virtual time.
constexpr VirtualClock::Nanos kRenderStepNanos = 10'000'000;
constexpr std::size_t kRenderBlockSamples = 4096;

}  // namespace

TransmitterOutput::TransmitterOutput(VirtualClock& clock, std::unique_ptr<AudioSink> sink, double clock_ppm)
    : clock_(clock), sink_(std::move(sink)) {
  rate_ = sink_->SampleRate() * (1.0 + clock_ppm * 1e-6);
  tone_ = std::make_unique<ToneGenerator>(rate_);
  render_block_.resize(kRenderBlockSamples);
  hook_ = clock_.AddHook([this] { OnClockHook(); });
}

TransmitterOutput::~TransmitterOutput() {
  clock_.RemoveHook(hook_);
  if (transmitting_) RenderTo(clock_.Now());
  sink_->Finish();
}

void TransmitterOutput::StartTransmission(Nanos now) {
  transmitting_ = true;
  if (transmitted_before_) {
    const Nanos gap = std::min(now - tx_end_, kMaxGapNanos);
    sink_->WriteGap(static_cast<std::size_t>(std::llround(static_cast<double>(gap) * 1e-9 * rate_)));
  }
  tx_start_ = now;
  tx_samples_ = 0;
  next_render_ = now + kRenderStepNanos;
}

void TransmitterOutput::EndTransmission(Nanos now) {
  transmitting_ = false;
  transmitted_before_ = true;
  tx_end_ = now;
}

void TransmitterOutput::SetTone(Nanos now, std::uint8_t value) {
  if (transmitting_) RenderTo(now);
  tone_->SetTone(value);
}

void TransmitterOutput::RenderTo(Nanos t) {
  const auto target = static_cast<std::int64_t>(static_cast<double>(t - tx_start_) * 1e-9 * rate_);
  while (tx_samples_ < target) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - tx_samples_, kRenderBlockSamples));
    tone_->Render(render_block_.data(), n);
    sink_->Write(render_block_.data(), n);
    tx_samples_ += static_cast<std::int64_t>(n);
  }
}

// Keeps the output flowing while the program times a tone by the time of day rather than by
// writes (a live sound card must not wait for the tone's end to hear it).
void TransmitterOutput::OnClockHook() {
  if (!transmitting_) return;
  const Nanos now = clock_.Now();
  if (now < next_render_) return;
  RenderTo(now);
  next_render_ = now + kRenderStepNanos;
}

}  // namespace morvik
