/*
 * Feeds one audio source block by block to its decoders and listeners, on the thread that calls
 * Run or on one made by Start. The decoders report into two picture outputs built on output_,
 * whose counts go into the outcome. A watching thread may call Watch meanwhile; it learns of the
 * reading through the atomics reading_, last_audio_ns_ and stalled_. A recording that seeks
 * exactly may be decoded in stretches instead, with the single pass as the fallback.
 */
#include "service/input_channel.h"

#include <cmath>

namespace morvik::service {
namespace {

// Also how often the stop flag is tested in the single pass: at 48000 Hz a block is about 85 ms.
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

// Only waits and does not ask the thread to stop, so the caller sets its stop flag first or waits
// for the source's end.
InputChannel::~InputChannel() {
  if (thread_.joinable()) thread_.join();
}

// The flag is held by reference and must outlive the thread. outcome_ is written there without a
// lock, so it is read only after the join.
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
  // The exchange yields the previous block's time, so a block at 10 s and the next at 25 s give a
  // silence of 15 s.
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
  // The exchange lets one caller report a stall; NoteAudio clears the flag when audio returns,
  // which arms the next report.
  if (stalled_.exchange(true)) return;
  reporter_.Problem(settings_.name + ": no audio for " + Seconds(silent_s) + "; waiting for it");
  for (ChannelListener* l : output_.listeners) l->StreamStalled(settings_.name, silent_s);
}

std::vector<std::unique_ptr<decode::StreamDecoder>> InputChannel::MakeDecoders(double rate, decode::DecodeListener& sstv,
                                                                               decode::DecodeListener& fax) const {
  std::vector<std::unique_ptr<decode::StreamDecoder>> decoders;
  const bool want_sstv = settings_.want_sstv && makers_.sstv, want_fax = settings_.want_fax && makers_.fax;
  if (want_sstv && want_fax && makers_.both) {
    decoders.push_back(makers_.both(rate, sstv, settings_.sstv, fax, settings_.fax));  // one decoder feeding both
  } else {
    if (want_sstv) decoders.push_back(makers_.sstv(rate, sstv, settings_.sstv));
    if (want_fax) decoders.push_back(makers_.fax(rate, fax, settings_.fax));
  }
  // A maker may return null; dropping those here lets the feeding loop call every decoder
  // unchecked.
  std::erase(decoders, nullptr);
  return decoders;
}

// One pass over the source: every block goes to every decoder wanted (or, for a long recording
// on several threads, a pass over each stretch).
ChannelOutcome InputChannel::Run(const std::atomic<bool>& stop) {
  ChannelOutcome outcome;
  AudioSource& source = *source_;
  const double rate = source.SampleRate();
  std::int64_t fed = 0;
  // Counts back from now: with 480000 samples fed at 48000 Hz, a start_s of 4 lies 6 s ago. fed is
  // captured by reference so that the result follows the reading.
  output_.wall_time = [&fed, rate](double start_s) {
    const double ago_s = static_cast<double>(fed) / rate - start_s;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago_s));
  };
  PictureOutput sstv_output(output_), fax_output(output_);
  // Set before reading_, or Watch could measure the silence from the initial 0 and report a false
  // stall.
  last_audio_ns_ = SteadyNanoseconds(std::chrono::steady_clock::now());
  reading_ = true;
  std::optional<StretchOutcome> stretched;
  if (settings_.stretch.stretches > 1 && settings_.reopen && source.SeeksExactly()) {
    const StretchPlan plan = PlanStretches(source.Frames(), rate, kBlockSamples, settings_.stretch);
    if (plan.Stretches() > 1) {
      try {
        stretched = DecodeInStretches(
            plan, kBlockSamples, settings_.reopen,
            [&](decode::DecodeListener& sstv, decode::DecodeListener& fax) { return MakeDecoders(rate, sstv, fax); },
            sstv_output, fax_output, reporter_, stop);
      } catch (const std::exception&) {  // the pass below meets it where it lies
      }
    }
  }
  // Empty when no stretches were planned or when decoding them threw; the single pass then reads
  // the source.
  if (stretched) {
    fed = stretched->read_to;
    outcome.complete = stretched->complete;
  } else {
    try {
      std::vector<std::unique_ptr<decode::StreamDecoder>> decoders = MakeDecoders(rate, sstv_output, fax_output);
      std::vector<float> block(kBlockSamples);
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t n = source.Read(block.data(), block.size());
        if (n == 0) break;
        NoteAudio();
        const std::span<const float> audio(block.data(), n);
        for (ChannelListener* l : output_.listeners) l->AudioRead(settings_.name, audio, static_cast<double>(fed) / rate);
        for (const auto& d : decoders) d->Feed(block.data(), n);
        fed += static_cast<std::int64_t>(n);
        reporter_.AddDoneSeconds(static_cast<double>(n) / rate);
      }
      outcome.complete = !stop.load();
      // Runs after a stop as well as at the end of the stream.
      for (const auto& d : decoders) d->Finish();
    } catch (const std::exception& e) {
      // fed counts only blocks that every decoder took, so the time named is where the failing
      // block begins.
      reporter_.Problem(settings_.name + ": decoding stopped at " + std::to_string(static_cast<double>(fed) / rate) +
                        " s: " + e.what());
      ++outcome.failures;
    }
  }
  // Cleared before the open pictures are closed, so that time spent there is not taken for a
  // stall.
  reading_ = false;
  sstv_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  fax_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  outcome.failures += output_.failures;
  outcome.pictures = output_.pictures;
  if (outcome.complete && settings_.live)
    for (ChannelListener* l : output_.listeners) l->StreamEnded(settings_.name);
  // Set after the last listener call. outcome_ is assigned only once Run has returned, so Join is
  // still needed to read it.
  done_ = true;
  return outcome;
}

}  // namespace morvik::service
