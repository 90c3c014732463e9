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

#include "app/decode/decode_log_listener.h"
#include "app/decode/decode_makers.h"
#include "app/decode/decode_window.h"
#include "log/sqlite_db.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/audio_file_source.h"

namespace morvik::decode_app {
namespace {

namespace fs = std::filesystem;

constexpr auto kWindowFrame = std::chrono::milliseconds(15);

// Made, if need be, and proven writable by making (and removing) a file in it.
bool CheckOutputFolder(const fs::path& dir, Console& console) {
  std::error_code ec;
  if (!fs::exists(dir, ec) && !fs::create_directories(dir, ec) && ec) {
    console.Problem("cannot make the output folder " + dir.string() + ": " + ec.message());
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    console.Problem("the output folder " + dir.string() + " is not a folder");
    return false;
  }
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
  std::unique_ptr<AudioSource> device;
  std::vector<std::unique_ptr<AudioSource>> opened(options.files.size());  // kept from the check
  double total_s = 0;
  try {
    if (options.live) {
      PrepareAudioDeviceNames(&options.device, nullptr);
      device = OpenCaptureDevice(options.device);
    }
    for (std::size_t i = 0; i < options.files.size(); ++i) {
      auto source = OpenAudioFileSource(options.files[i]);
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
    try {
      picture_log = std::make_unique<log::PictureLog>(std::move(lo));
    } catch (const log::LogError& e) {
      console.Problem(e.what());
      return kExitUsage;
    }
    log_listener.emplace(*picture_log);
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
  // A channel read on the calling thread, with the window (one listener a channel, as each
  // keeps the number of the picture it shows) and the caller's listeners attached.
  auto run_channel = [&](service::InputChannel& channel) {
    std::optional<WindowListener> window_listener;
    if (window) channel.AddListener(window_listener.emplace(*window));
    if (log_listener) channel.AddListener(*log_listener);
    if (control.attach) control.attach(channel);
    return channel.Run(interrupted);
  };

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
        if (!source) source = OpenAudioFileSource(file);
      } catch (const std::exception& e) {  // gone or changed since the check
        console.Problem(e.what());
        ++failures;
        continue;
      }
      service::InputChannel channel(std::move(source), MakeSettings(options, file, fs::path(file).stem().string()), makers,
                                    console);
      const service::ChannelOutcome o = run_channel(channel);
      failures += o.failures;
      if (!o.complete) unread = true;
      else if (o.pictures == 0 && o.failures == 0) console.Problem("no picture in " + file);
    }
  };
  auto decode_device = [&] {
    service::ChannelSettings settings =
        MakeSettings(options, options.device.empty() ? "default capture device" : options.device, "");
    settings.live = true;
    service::InputChannel channel(std::move(device), settings, makers, console);
    const service::ChannelOutcome o = run_channel(channel);
    failures += o.failures;
    if (o.complete) {  // the device ended by itself
      console.Problem("the capture device stopped delivering audio");
      device_stopped = true;
    }
  };

  std::atomic<std::size_t> next{0};
  const int threads = options.live ? 1 : std::max(1, std::min<int>(options.jobs, static_cast<int>(options.files.size())));
  if (!window && threads == 1) {
    if (options.live) decode_device();
    else decode_files(next);
  } else {
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        if (options.live) decode_device();
        else decode_files(next);
        --running;
      });
    if (window) {
      // The window lives on this thread: it draws while the decoders work and, once every
      // recording has been read, stays until the operator closes it.
      bool open = true;
      while (open && !(running.load() == 0 && (options.live || interrupted.load()))) {
        open = window->Pump();
        std::this_thread::sleep_for(kWindowFrame);
      }
      if (!open) interrupted = true;
    }
    for (auto& w : workers) w.join();
  }
  console.EndProgress();
  if (failures.load() > 0 || device_stopped.load()) return kExitFault;
  if (unread.load() && !options.live) return kExitInterrupted;
  return kExitRead;
}

}  // namespace morvik::decode_app
