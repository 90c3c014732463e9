#pragma once
// One audio source and everything that hears it: its decoders (both on one shared front end
// where both are wanted), the PNG writer and report lines, and the listeners attached to it. A
// channel reads its source on one thread, either the caller's (Run) or its own (Start).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decode/events.h"
#include "decode/fax_decoder.h"
#include "decode/sstv_decoder.h"
#include "platform/audio/audio_source.h"
#include "service/channel_listener.h"
#include "service/picture_output.h"
#include "service/reporter.h"
#include "service/stretch_decode.h"

namespace morvik::service {

// How the decoders are made: the real ones in the program, scripted ones in tests.
struct DecoderMakers {
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::SstvOptions&)> sstv;
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::FaxOptions&)> fax;
  // Both on one shared front end, where both are wanted (unset: the two above, each on its own).
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::SstvOptions&,
                                                       decode::DecodeListener&, const decode::FaxOptions&)>
      both;
};

struct ChannelSettings {
  std::string name;               // the report's label, the log's and the gallery's source name
  std::string name_stem;          // a recording's pictures "<stem>-<NN>-<mode>.png"; empty: live names
  std::string live_prefix;        // live names "<prefix>-<time>-<mode>.png"; empty: "<time>-<mode>.png"
  bool live = false;              // a device, a port or standard input: its end is reported
  std::filesystem::path out_dir = ".";
  bool json = false;
  bool want_sstv = true, want_fax = true;
  decode::SstvOptions sstv;
  decode::FaxOptions fax;
  // A recording on several threads: how it is cut, and how each thread opens it again (unset:
  // read in one pass).
  StretchSettings stretch;
  std::function<std::unique_ptr<AudioSource>()> reopen;
};

struct ChannelOutcome {
  int failures = 0;       // pictures not saved, or the decoding stopped by a fault
  bool complete = false;  // read to its end (false: stopped by the stop flag)
  int pictures = 0;       // reported
};

class InputChannel {
 public:
  InputChannel(std::unique_ptr<AudioSource> source, ChannelSettings settings, const DecoderMakers& makers, Reporter& reporter);
  ~InputChannel();  // joins its thread
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  const std::string& Name() const { return settings_.name; }
  // Before Run or Start. The listener must outlive the channel's reading.
  void AddListener(ChannelListener& listener) { output_.listeners.push_back(&listener); }

  // Reads the source to its end, or until `stop` is set; a picture in progress is saved either way.
  ChannelOutcome Run(const std::atomic<bool>& stop);
  // The same on a thread of the channel's own; Join waits for it and gives its outcome.
  void Start(const std::atomic<bool>& stop);
  ChannelOutcome Join();
  bool Done() const { return done_.load(); }

  // Called now and then from the thread that watches the channels: once the source has
  // delivered nothing for `stall_after`, the stall is reported (once, and to the listeners); the
  // channel reports the audio's return itself.
  void Watch(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration stall_after);

 private:
  void NoteAudio();
  std::vector<std::unique_ptr<decode::StreamDecoder>> MakeDecoders(double rate, decode::DecodeListener& sstv,
                                                                   decode::DecodeListener& fax) const;

  std::unique_ptr<AudioSource> source_;
  ChannelSettings settings_;
  const DecoderMakers makers_;
  Reporter& reporter_;
  RecordingOutput output_;
  std::thread thread_;
  ChannelOutcome outcome_;
  std::atomic<bool> done_{false};
  std::atomic<bool> reading_{false};
  std::atomic<std::int64_t> last_audio_ns_{0};  // steady clock
  std::atomic<bool> stalled_{false};
};

}  // namespace morvik::service
