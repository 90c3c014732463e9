#include "app/decode/decode_run.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/decode/decode_live_listener.h"
#include "app/decode/decode_log_listener.h"
#include "app/decode/decode_makers.h"
#include "app/decode/decode_window.h"
#include "log/log_reader.h"
#include "log/sqlite_db.h"
#include "web/http_server.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/audio_file_source.h"
#include "platform/audio/audio_stream_source.h"
#include "platform/audio/udp_audio_source.h"
#include "service/picture_hook.h"

namespace morvik::decode_app {
namespace {

namespace fs = std::filesystem;

constexpr auto kWindowFrame = std::chrono::milliseconds(15);
constexpr auto kServeCheck = std::chrono::milliseconds(100);
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
constexpr auto kStallAfter = std::chrono::seconds(10);  // a live stream silent this long is reported

// A source's name as it goes into a file name: letters, digits, '.', '_', '+' and '-' as they
// are, anything else '_', and no leading dot.
std::string FileSafe(const std::string& name) {
  std::string safe;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '+' || c == '-';
    safe += plain ? c : '_';
  }
  if (!safe.empty() && safe.front() == '.') safe.front() = '_';
  return safe.empty() ? "source" : safe;
}

bool IsLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// Made, if need be, and proven writable by making (and removing) a file in it.
bool CheckOutputFolder(const fs::path& dir, Console& console) {
  std::error_code ec;
  // create_directories also returns false without an error when the folder has appeared in the
  // meantime, so only a set ec counts as failure.
  if (!fs::exists(dir, ec) && !fs::create_directories(dir, ec) && ec) {
    console.Problem("cannot make the output folder " + dir.string() + ": " + ec.message());
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    console.Problem("the output folder " + dir.string() + " is not a folder");
    return false;
  }
  // mkstemp replaces the six X characters in place, so the string must be writable and afterwards
  // holds the name to unlink.
  std::string probe = (dir / ".morvik-probe-XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    console.Problem("cannot write into the output folder " + dir.string() + ": " + std::strerror(errno));
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// The live window as a listener of a channel: each picture that begins is shown building up.
class WindowListener final : public service::ChannelListener {
 public:
  explicit WindowListener(PictureWindow& window) : window_(window) {}
  void PictureBegun(const std::string& source, int index, const decode::PictureStart& start) override {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", index);
    shown_ = window_.Begin(source + "  " + number + "  " + start.mode, start.width, start.height, start.channels);
  }
  void RowReady(const std::string&, int, int row, std::span<const std::uint8_t> pixels, bool) override {
    window_.Row(shown_, row, pixels);
  }

 private:
  PictureWindow& window_;
  int shown_ = 0;
};

service::ChannelSettings MakeSettings(const DecodeOptions& options, const std::string& name, const std::string& stem) {
  service::ChannelSettings s;
  s.name = name;
  s.name_stem = stem;
  s.out_dir = options.out_dir;
  s.json = options.json;
  s.want_sstv = options.SstvWanted();
  s.want_fax = options.FaxWanted();
  s.sstv.forced_mode = options.mode;
  s.sstv.clock_ppm = options.clock_ppm;
  s.sstv.straighten = options.straighten;
  if (options.levels == "studio") s.sstv.levels = modes::Levels::kStudio;
  if (options.levels == "full") s.sstv.levels = modes::Levels::kFull;
  s.fax.forced_mode = options.mode;
  s.fax.lpm = options.lpm;
  s.fax.clock_ppm = options.clock_ppm;
  s.fax.straighten = options.straighten;
  return s;
}

}  // namespace

int RunDecode(const DecodeOptions& options, const DecoderMakers& makers, Console& console, const RunControl& control) {
  std::atomic<bool> own_flag{false};
  std::atomic<bool>& interrupted = control.interrupted ? *control.interrupted : own_flag;

  // Everything that can be known to fail is checked before any decoding.
  if (!CheckOutputFolder(options.out_dir, console)) return kExitUsage;
  std::vector<std::unique_ptr<AudioSource>> live(options.sources.size());
  std::vector<std::unique_ptr<AudioSource>> opened(options.files.size());  // kept from the check
  double total_s = 0;
  try {
    // Devices and ports first; standard input last, as a stream with a header waits for it.
    bool devices_prepared = false;
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
      const LiveSource& s = options.sources[i];
      const std::string name = SourceName(s);
      if (s.kind == LiveSource::Kind::kDevice) {
        if (!devices_prepared) PrepareAudioDeviceNames(&s.device, nullptr);
        devices_prepared = true;
        live[i] = OpenCaptureDevice(s.device);
      } else if (s.kind == LiveSource::Kind::kUdp) {
        UdpAudioSettings udp;
        udp.address = s.address;
        udp.port = s.port;
        udp.sample_rate = options.raw_rate > 0 ? options.raw_rate : kDefaultUdpRate;
        udp.note = [&console, name](const std::string& text) { console.Problem(name + ": " + text); };
        live[i] = std::make_unique<UdpAudioSource>(udp, &interrupted);
        if (!IsLoopback(s.address))
          console.Problem(name + ": receiving audio from the network on " + s.address + ":" + std::to_string(s.port));
      }
    }
    for (std::size_t i = 0; i < options.sources.size(); ++i)
      if (options.sources[i].kind == LiveSource::Kind::kStandardInput)
        live[i] = OpenAudioStreamSource(STDIN_FILENO, "standard input", options.raw_rate, &interrupted);
    for (std::size_t i = 0; i < options.files.size(); ++i) {
      auto source = OpenAudioFileSource(options.files[i], options.raw_rate);
      if (source->Frames() > 0) total_s += static_cast<double>(source->Frames()) / source->SampleRate();
      // A FIFO or a device reads only once: it stays open for its decode. A regular file is
      // opened again at its turn, so a long list of recordings holds no more files open.
      struct stat st{};
      if (::stat(options.files[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) opened[i] = std::move(source);
    }
  } catch (const std::exception& e) {
    console.Problem(e.what());
    return kExitUsage;
  }
  // With --serve: the live feed, filled by every channel, and the server reading it and the log.
  std::unique_ptr<web::LiveFeed> live_feed;
  if (options.serve) live_feed = std::make_unique<web::LiveFeed>();
  std::unique_ptr<log::PictureLog> picture_log;
  std::optional<LogListener> log_listener;
  if (options.log) {
    log::LogOptions lo;
    lo.folder = options.out_dir;
    lo.keep_days = options.keep_days;
    lo.keep_partial_days = options.keep_partial_days;
    lo.mode_names = SstvModeNames();
    lo.mode_names.insert(lo.mode_names.end(), {kWefaxMode, kMorvikFaxMode});
    lo.problem = [&console](const std::string& what) { console.Problem(what); };
    if (live_feed) lo.logged = [feed = live_feed.get()](const log::PictureRecord& r) { feed->Saved(r); };
    try {
      picture_log = std::make_unique<log::PictureLog>(std::move(lo));
    } catch (const log::LogError& e) {
      console.Problem(e.what());
      return kExitUsage;
    }
    log_listener.emplace(*picture_log);
  }
  std::unique_ptr<log::LogReader> log_reader;
  std::unique_ptr<web::Server> server;
  if (options.serve) {
    try {
      log_reader = std::make_unique<log::LogReader>(picture_log->File());
      server = std::make_unique<web::Server>(options.serve_address, options.serve_port,
                                             web::Routes(options.out_dir, log_reader.get()), live_feed.get());
    } catch (const std::exception& e) {
      console.Problem(e.what());
      return kExitUsage;
    }
    console.Problem("serving the live view and the gallery on " + server->Url() +
                    (server->Loopback() ? " (this machine only)" : " - reachable from the network"));
  }
  std::unique_ptr<PictureWindow> window;
  if (options.window) {
    try {
      window = OpenPictureWindow();
    } catch (const std::exception& e) {
      console.Problem(e.what());
      return kExitUsage;
    }
  }
  console.SetTotalSeconds(total_s);
  std::optional<service::PictureHook> hook;
  if (!options.on_picture.empty()) {
    service::PictureHookSettings hs;
    hs.program = options.on_picture;
    hook.emplace(hs, console);
  }
  // Every channel's listeners: the window (one listener a channel, as each keeps the number of
  // the picture it shows), the log, the program after each picture, the caller's.
  struct OwnListeners {
    std::optional<WindowListener> window;
    std::optional<LiveListener> live;
  };
  auto attach = [&](service::InputChannel& channel, OwnListeners& own) {
    if (window) channel.AddListener(own.window.emplace(*window));
    if (log_listener) channel.AddListener(*log_listener);
    if (live_feed) channel.AddListener(own.live.emplace(*live_feed, channel.Name()));
    if (hook) channel.AddListener(*hook);
    if (control.attach) control.attach(channel);
  };
  auto run_channel = [&](service::InputChannel& channel) {
    OwnListeners own;
    attach(channel, own);
    return channel.Run(interrupted);
  };

  // Threads for the recordings: one each up to -j; the rest cut the recordings into stretches.
  const int threads = std::max(1, std::min<int>(options.jobs, static_cast<int>(options.files.size())));
  std::atomic<int> failures{0};
  std::atomic<bool> unread{false};
  std::atomic<bool> device_stopped{false};
  auto decode_files = [&](std::atomic<std::size_t>& next) {
    for (std::size_t i; (i = next.fetch_add(1)) < options.files.size();) {
      const std::string& file = options.files[i];
      if (interrupted.load()) {
        unread = true;
        continue;
      }
      std::unique_ptr<AudioSource> source = std::move(opened[i]);
      try {
        if (!source) source = OpenAudioFileSource(file, options.raw_rate);
      } catch (const std::exception& e) {  // gone or changed since the check
        console.Problem(e.what());
        ++failures;
        continue;
      }
      service::ChannelSettings settings = MakeSettings(options, file, fs::path(file).stem().string());
      // A long recording is cut into stretches over the threads the recordings leave free (not
      // where the window or the live view take its audio as it is read).
      if (!window && !options.serve) {
        settings.stretch.stretches = std::max(1, options.jobs / threads);
        if (options.stretch_s > 0) settings.stretch.stretch_s = options.stretch_s;
        if (options.lead_in_s > 0) settings.stretch.lead_in_s = options.lead_in_s;
        settings.reopen = [&file, raw = options.raw_rate] { return OpenAudioFileSource(file, raw); };
      }
      service::InputChannel channel(std::move(source), std::move(settings), makers, console);
      const service::ChannelOutcome o = run_channel(channel);
      failures += o.failures;
      if (!o.complete) unread = true;
      else if (o.pictures == 0 && o.failures == 0) console.Problem("no picture in " + file);
    }
  };
  // Every live source on a thread of its own; this thread watches them (stalls, ends) and
  // keeps the window drawn.
  auto decode_live = [&] {
    const bool lone = options.sources.size() == 1;
    std::vector<std::unique_ptr<service::InputChannel>> channels;
    std::vector<OwnListeners> own(options.sources.size());
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
      const LiveSource& s = options.sources[i];
      const std::string name = SourceName(s);
      // A lone device named by nobody keeps the names it always had.
      const bool plain_device = s.kind == LiveSource::Kind::kDevice && lone && s.name.empty();
      service::ChannelSettings settings = MakeSettings(
          options, plain_device ? (s.device.empty() ? "default capture device" : s.device) : name,
          s.kind == LiveSource::Kind::kStandardInput ? FileSafe(name) : "");
      settings.live = true;
      if (!plain_device) settings.live_prefix = FileSafe(name);
      channels.push_back(std::make_unique<service::InputChannel>(std::move(live[i]), settings, makers, console));
      attach(*channels.back(), own[i]);
    }
    for (auto& c : channels) c->Start(interrupted);
    std::vector<bool> seen_done(channels.size(), false);
    bool open = true;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      bool all_done = true;
      for (std::size_t i = 0; i < channels.size(); ++i) {
        service::InputChannel& c = *channels[i];
        if (!c.Done()) {
          all_done = false;
          c.Watch(now, kStallAfter);
          continue;
        }
        if (seen_done[i]) continue;
        seen_done[i] = true;
        const service::ChannelOutcome o = c.Join();
        failures += o.failures;
        if (!o.complete) continue;  // stopped by an interrupt
        const LiveSource& s = options.sources[i];
        if (s.kind == LiveSource::Kind::kDevice) {  // a device ends only when it fails
          console.Problem(lone && s.name.empty() ? std::string("the capture device stopped delivering audio")
                                                 : c.Name() + ": the capture device stopped delivering audio");
          device_stopped = true;
        } else {
          console.Problem(c.Name() + ": the stream ended");
        }
      }
      if (all_done) break;
      if (window && open) {
        open = window->Pump();
        if (!open) interrupted = true;
      }
      std::this_thread::sleep_for(window ? kWindowFrame : kWatchInterval);
    }
  };

  std::atomic<std::size_t> next{0};
  if (options.live) {
    decode_live();
  } else if (!window && threads == 1) {
    decode_files(next);
  } else {
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        decode_files(next);
        --running;
      });
    if (window) {
      // The window lives on this thread: it draws while the decoders work and, once every
      // recording has been read, stays until the operator closes it.
      bool open = true;
      while (open && !(running.load() == 0 && interrupted.load())) {
        open = window->Pump();
        std::this_thread::sleep_for(kWindowFrame);
      }
      if (!open) interrupted = true;
    }
    for (auto& w : workers) w.join();
  }
  hook.reset();  // the programs for the last pictures run before the run ends
  console.EndProgress();
  if (server) {
    // The gallery stays up after the inputs end, until interrupted.
    while (!interrupted.load()) std::this_thread::sleep_for(kServeCheck);
    server.reset();
    live_feed->Stop();
  }
  if (failures.load() > 0 || device_stopped.load()) return kExitFault;
  if (unread.load() && !options.live) return kExitInterrupted;
  return kExitRead;
}

}  // namespace morvik::decode_app
