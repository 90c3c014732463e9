#include "app/decode/decode_run.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/decode/decode_picture_output.h"
#include "app/decode/decode_window.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/audio_file_source.h"

namespace morvik::decode_app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSamples = 4096;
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

struct Outcome {
  int failures = 0;
  bool complete = true;  // read to its end
};

// One pass over a source: every block goes to every decoder wanted.
Outcome DecodeSource(AudioSource& source, RecordingOutput& recording, const DecodeOptions& options,
                     const DecoderMakers& makers, Console& console, const std::atomic<bool>& interrupted) {
  Outcome outcome;
  const double rate = source.SampleRate();
  std::int64_t fed = 0;
  recording.wall_time = [&fed, rate](double start_s) {
    const double ago_s = static_cast<double>(fed) / rate - start_s;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(ago_s));
  };
  PictureOutput sstv_output(recording), fax_output(recording);
  try {
    std::unique_ptr<decode::StreamDecoder> sstv, fax;
    decode::SstvOptions so;
    so.forced_mode = options.mode;
    so.clock_ppm = options.clock_ppm;
    so.straighten = options.straighten;
    decode::FaxOptions fo;
    fo.forced_mode = options.mode;
    fo.lpm = options.lpm;
    fo.clock_ppm = options.clock_ppm;
    fo.straighten = options.straighten;
    const bool want_sstv = options.SstvWanted() && makers.sstv, want_fax = options.FaxWanted() && makers.fax;
    if (want_sstv && want_fax && makers.both) {
      sstv = makers.both(rate, sstv_output, so, fax_output, fo);  // one decoder feeding both
    } else {
      if (want_sstv) sstv = makers.sstv(rate, sstv_output, so);
      if (want_fax) fax = makers.fax(rate, fax_output, fo);
    }
    std::vector<float> block(kBlockSamples);
    while (!interrupted.load(std::memory_order_relaxed)) {
      const std::size_t n = source.Read(block.data(), block.size());
      if (n == 0) break;
      if (sstv) sstv->Feed(block.data(), n);
      if (fax) fax->Feed(block.data(), n);
      fed += static_cast<std::int64_t>(n);
      console.AddDoneSeconds(static_cast<double>(n) / rate);
    }
    outcome.complete = !interrupted.load();
    if (sstv) sstv->Finish();
    if (fax) fax->Finish();
  } catch (const std::exception& e) {
    console.Problem(recording.label + ": decoding stopped at " + std::to_string(static_cast<double>(fed) / rate) +
                    " s: " + e.what());
    ++outcome.failures;
  }
  sstv_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  fax_output.CloseOpenPicture(static_cast<double>(fed) / rate);
  outcome.failures += recording.failures;
  return outcome;
}

RecordingOutput MakeRecordingOutput(const DecodeOptions& options, Console& console, PictureWindow* window,
                                    const std::string& label, const std::string& stem) {
  RecordingOutput r;
  r.label = label;
  r.name_stem = stem;
  r.out_dir = options.out_dir;
  r.json = options.json;
  r.console = &console;
  r.window = window;
  return r;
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
      RecordingOutput recording = MakeRecordingOutput(options, console, window.get(), file, fs::path(file).stem().string());
      const Outcome o = DecodeSource(*source, recording, options, makers, console, interrupted);
      failures += o.failures;
      if (!o.complete) unread = true;
      else if (recording.pictures == 0 && o.failures == 0) console.Problem("no picture in " + file);
    }
  };
  auto decode_device = [&] {
    RecordingOutput recording = MakeRecordingOutput(options, console, window.get(),
                                                    options.device.empty() ? "default capture device" : options.device, "");
    const Outcome o = DecodeSource(*device, recording, options, makers, console, interrupted);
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
