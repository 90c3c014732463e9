#include "encode/fm_synth.h"

#include <array>
#include <cmath>
#include <numbers>

namespace morvik::encode {
namespace {

constexpr std::size_t kBlockSamples = 8192;

// One cycle of sine in 4096 steps, read with linear interpolation: the error (below 3e-7 of full
// scale) is far under a 16-bit sample's step, at a fraction of std::sin's cost.
constexpr int kSineSteps = 4096;
const std::array<float, kSineSteps + 1>& SineTable() {
  static const auto table = [] {
    std::array<float, kSineSteps + 1> t{};
    for (int i = 0; i <= kSineSteps; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * std::numbers::pi * i / kSineSteps));
    return t;
  }();
  return table;
}

// sin(2 pi cycles) for cycles in [0, 1).
float SineOfCycles(double cycles) {
  const double at = cycles * kSineSteps;
  const auto i = static_cast<std::size_t>(at);
  const float f = static_cast<float>(at - static_cast<double>(i));
  const auto& t = SineTable();
  return t[i] + f * (t[i + 1] - t[i]);
}

}  // namespace

FmSynth::FmSynth(AudioSink& out, double amplitude)
    : out_(out), rate_(out.SampleRate()), amplitude_(amplitude) {
  block_.reserve(kBlockSamples);
}

FmSynth::~FmSynth() = default;

void FmSynth::Advance(double hz, double end_s, float level) {
  if (!(end_s > now_s_)) return;
  // Sample n stands at n / rate; the one being built is n = samples_ + 1.
  for (;;) {
    const double sample_s = static_cast<double>(samples_ + 1) / rate_;
    if (sample_s > end_s) {
      pending_ += hz * (end_s - now_s_);
      now_s_ = end_s;
      level_ = level;
      return;
    }
    pending_ += hz * (sample_s - now_s_);
    now_s_ = sample_s;
    cycles_ += pending_;
    cycles_ -= std::floor(cycles_);
    pending_ = 0;
    block_.push_back(level * SineOfCycles(cycles_));
    ++samples_;
    if (block_.size() == kBlockSamples) Flush();
  }
}

void FmSynth::HoldUntil(double hz, double end_s) { Advance(hz, end_s, static_cast<float>(amplitude_)); }

void FmSynth::SilenceUntil(double end_s) { Advance(0.0, end_s, 0.0f); }

void FmSynth::ScanUntil(std::span<const double> hz, double end_s) {
  const double start = now_s_, n = static_cast<double>(hz.size());
  for (std::size_t i = 0; i < hz.size(); ++i)
    HoldUntil(hz[i], i + 1 == hz.size() ? end_s : start + (end_s - start) * static_cast<double>(i + 1) / n);
}

void FmSynth::Flush() {
  if (block_.empty()) return;
  out_.Write(block_.data(), block_.size());
  block_.clear();
}

void FmSynth::Finish() {
  if (finished_) return;
  finished_ = true;
  Flush();
  out_.Finish();
}

}  // namespace morvik::encode
