#include "service/input_channel.h"

#include <cmath>

namespace morvik::service {
namespace {

constexpr std::size_t kBlockSamples = 4096;

std::int64_t SteadyNanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", s);
  return text;
}

}  // namespace

InputChannel::InputChannel(std::unique_ptr<AudioSource> source, ChannelSettings settings, const DecoderMakers& makers,
                           Reporter& reporter)
    : source_(std::move(source)), settings_(std::move(settings)), makers_(makers), reporter_(reporter) {
  output_.label = settings_.name;
  output_.name_stem = settings_.name_stem;
  output_.live_prefix = settings_.live_prefix;
  output_.live = settings_.live;
  output_.out_dir = settings_.out_dir;
  output_.json = settings_.json;
  output_.reporter = &reporter_;
}

InputChannel::~InputChannel() {
  if (thread_.joinable()) thread_.join();
}

void InputChannel::Start(const std::atomic<bool>& stop) {
  thread_ = std::thread([this, &stop] {
    outcome_ = Run(stop);
  });
}

ChannelOutcome InputChannel::Join() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void InputChannel::NoteAudio() {
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t last = last_audio_ns_.exchange(SteadyNanoseconds(now));
  if (stalled_.exchange(false)) {
    const double silent_s = static_cast<double>(SteadyNanoseconds(now) - last) / 1e9;
    reporter_.Problem(settings_.name + ": audio again after " + Seconds(silent_s));
    for (ChannelListener* l : output_.listeners) l->StreamResumed(settings_.name, silent_s);
  }
}

void InputChannel::Watch(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration stall_after) {
  if (!reading_.load() || stalled_.load()) return;
  const double silent_s = static_cast<double>(SteadyNanoseconds(now) - last_audio_ns_.load()) / 1e9;
  if (silent_s < std::chrono::duration<double>(stall_after).count()) return;
  if (stalled_.exchange(true)) return;
  reporter_.Problem(settings_.name + ": no audio for " + Seconds(silent_s) + "; waiting for it");
  for (ChannelListener* l : output_.listeners) l->StreamStalled(settings_.name, silent_s);
}

// One pass over the source: every block goes to every decoder wanted.
ChannelOutcome InputChannel::Run(const std::atomic<bool>& stop) {
  ChannelOutcome outcome;
  AudioSource& source = *source_;
  const double rate = source.SampleRate();
  std::int64_t fed = 0;
  output_.wall_time = [&fed, rate](double start_s) {
    const double ago_s = static_cast<double>(fed) / rate - start_s;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago_s));
  };
  PictureOutput sstv_output(output_), fax_output(output_);
  last_audio_ns_ = SteadyNanoseconds(std::chrono::steady_clock::now());
  reading_ = true;
  try {
    std::unique_ptr<decode::StreamDecoder> sstv, fax;
    const bool want_sstv = settings_.want_sstv && makers_.sstv, want_fax = settings_.want_fax && makers_.fax;
    if (want_sstv && want_fax && makers_.both) {
      sstv = makers_.both(rate, sstv_output, settings_.sstv, fax_output, settings_.fax);  // one decoder feeding both
    } else {
      if (want_sstv) sstv = makers_.sstv(rate, sstv_output, settings_.sstv);
      if (want_fax) fax = makers_.fax(rate, fax_output, settings_.fax);
    }
    std::vector<float> block(kBlockSamples);
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t n = source.Read(block.data(), block.size());
      if (n == 0) break;
      NoteAudio();
      const std::span<const float> audio(block.data(), n);
      for (ChannelListener* l : output_.listeners) l->AudioRead(settings_.name, audio, static_cast<double>(fed) / rate);
      if (sstv) sstv->Feed(block.data(), n);
      if (fax) fax->Feed(block.data(), n);
      fed += static_cast<std::int64_t>(n);
      reporter_.AddDoneSeconds(static_cast<double>(n) / rate);
    }
    outcome.complete = !stop.load();
    if (sstv) sstv->Finish();
    if (fax) fax->Finish();
  } catch (const std::exception& e) {
    reporter_.Problem(settings_.name + ": decoding stopped at " + std::to_string(static_cast<double>(fed) / rate) +
                      " s: " + e.what());
    ++outcome.failures;
  }
  reading_ = false;
  sstv_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  fax_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  outcome.failures += output_.failures;
  outcome.pictures = output_.pictures;
  if (outcome.complete && settings_.live)
    for (ChannelListener* l : output_.listeners) l->StreamEnded(settings_.name);
  done_ = true;
  return outcome;
}

}  // namespace morvik::service
