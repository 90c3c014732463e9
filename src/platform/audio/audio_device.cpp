#include "platform/audio/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/setup_error.h"

namespace morvik {
namespace {

constexpr int kCaptureRateHz = 48000;     // asked for; the device may give its own rate
constexpr int kCallbackSamples = 1024;
constexpr double kCaptureBufferSeconds = 4.0;  // captured audio nobody has read yet, at most
constexpr double kKeptOnOverflowSeconds = 0.5;  // the newest audio kept when that is exceeded
constexpr double kPlaybackAheadSeconds = 0.25; // output queued ahead of the sound card, at most
constexpr double kPlaybackCushionSeconds = 0.1;  // silence before output that follows a pause
constexpr auto kQuietLimit = std::chrono::seconds(5);  // a device silent this long has gone away

std::string DeviceLabel(const char* kind, const std::string& name) {
  return name.empty() ? std::string("the default ") + kind + " device" : std::string(kind) + " device '" + name + "'";
}

// SDL's audio subsystem, opened once per device and closed with it.
class AudioSubsystem {
 public:
  explicit AudioSubsystem(const std::string& label) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw SetupError("cannot open " + label + ": " + SDL_GetError());
  }
  ~AudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
};

bool IsSdlDeviceName(const std::string& name, bool capture) {
  const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < n; ++i)
    if (const char* listed = SDL_GetAudioDeviceName(i, capture ? 1 : 0); listed && name == listed) return true;
  return false;
}

SDL_AudioDeviceID OpenDevice(const std::string& name, bool capture, int rate, SDL_AudioCallback callback,
                             void* self, int& obtained_rate) {
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kCallbackSamples;
  want.callback = callback;
  want.userdata = self;
  // A name SDL does not list (it leaves out monitor sources) is the sound server's own: the
  // server's default, which PrepareAudioDeviceNames pointed at it.
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool server_names = driver && std::strcmp(driver, "pulseaudio") == 0;
  const bool by_name = !name.empty() && (!server_names || IsSdlDeviceName(name, capture));
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(by_name ? name.c_str() : nullptr, capture ? 1 : 0, &want, &have,
                                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0)
    throw SetupError("cannot open " + DeviceLabel(capture ? "capture" : "playback", name) + ": " + SDL_GetError());
  obtained_rate = have.freq;
  return id;
}

// Captured samples wait in a ring until the box reads them. When the box does not read for a
// long while (the program sits at a menu) and the ring fills, all but the newest half second
// are dropped and Position() moves on.
class CaptureDevice final : public AudioSource {
 public:
  explicit CaptureDevice(const std::string& name) : subsystem_(DeviceLabel("capture", name)) {
    device_ = OpenDevice(name, true, kCaptureRateHz, &CaptureDevice::Callback, this, rate_);
    ring_.resize(static_cast<std::size_t>(kCaptureBufferSeconds * rate_));
    kept_on_overflow_ = static_cast<std::int64_t>(kKeptOnOverflowSeconds * rate_);
    SDL_PauseAudioDevice(device_, 0);
  }
  ~CaptureDevice() override { SDL_CloseAudioDevice(device_); }

  int SampleRate() const override { return rate_; }
  bool Live() const override { return true; }

  std::int64_t Position() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_;
  }

  std::size_t Read(float* out, std::size_t max) override { return Take(out, max); }

  std::int64_t Skip(std::int64_t count) override {
    std::int64_t passed = 0;
    while (passed < count) {
      const std::size_t got = Take(nullptr, static_cast<std::size_t>(count - passed));
      if (got == 0) break;
      passed += static_cast<std::int64_t>(got);
    }
    return passed;
  }

 private:
  // Blocks until something has been captured; copies (or, with out null, discards) up to max.
  std::size_t Take(float* out, std::size_t max) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (quiet_) return 0;
    if (!ready_.wait_for(lock, kQuietLimit, [this] { return written_ > read_; })) {
      quiet_ = true;
      return 0;
    }
    const std::size_t n = std::min(max, static_cast<std::size_t>(written_ - read_));
    const std::size_t size = ring_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (out) out[i] = ring_[static_cast<std::size_t>(read_) % size];
      ++read_;
    }
    return n;
  }

  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* me = static_cast<CaptureDevice*>(self);
    const auto* samples = reinterpret_cast<const float*>(stream);
    const std::size_t n = static_cast<std::size_t>(bytes) / sizeof(float);
    {
      std::lock_guard<std::mutex> lock(me->mutex_);
      const std::size_t size = me->ring_.size();
      for (std::size_t i = 0; i < n; ++i) me->ring_[static_cast<std::size_t>(me->written_++) % size] = samples[i];
      if (me->written_ - me->read_ > static_cast<std::int64_t>(size)) me->read_ = me->written_ - me->kept_on_overflow_;
    }
    me->ready_.notify_one();
  }

  AudioSubsystem subsystem_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = kCaptureRateHz;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<float> ring_;
  std::int64_t written_ = 0;  // samples captured so far
  std::int64_t read_ = 0;     // index of the next sample to hand out
  std::int64_t kept_on_overflow_ = 0;
  bool quiet_ = false;
};

// Output waits in a short ring for the sound card; Write blocks while the ring is full, so the
// program can never run far ahead of what is heard.
class PlaybackDevice final : public AudioSink {
 public:
  PlaybackDevice(const std::string& name, int rate) : subsystem_(DeviceLabel("playback", name)) {
    device_ = OpenDevice(name, false, rate, &PlaybackDevice::Callback, this, rate_);
    ring_.resize(static_cast<std::size_t>(kPlaybackAheadSeconds * rate_));
    SDL_PauseAudioDevice(device_, 0);
  }
  ~PlaybackDevice() override {
    Finish();
    SDL_CloseAudioDevice(device_);
  }

  int SampleRate() const override { return rate_; }

  void Write(const float* samples, std::size_t count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (starved_) {
      // The card ran dry (a pause between transmissions): start again behind a little silence,
      // so that output produced in step with the wall clock does not starve it at once.
      starved_ = false;
      PutSilence(static_cast<std::size_t>(kPlaybackCushionSeconds * rate_));
    }
    while (count > 0) {
      if (!room_.wait_for(lock, kQuietLimit, [this] { return queued_ < ring_.size(); })) return;  // device stalled
      const std::size_t n = std::min(count, ring_.size() - queued_);
      for (std::size_t i = 0; i < n; ++i) ring_[(head_ + queued_ + i) % ring_.size()] = samples[i];
      queued_ += n;
      samples += n;
      count -= n;
    }
  }

  void WriteGap(std::size_t /*samples*/) override {}

  void Finish() override {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait_for(lock, kQuietLimit, [this] { return queued_ == 0; });
  }

 private:
  void PutSilence(std::size_t n) {
    n = std::min(n, ring_.size() - queued_);
    for (std::size_t i = 0; i < n; ++i) ring_[(head_ + queued_ + i) % ring_.size()] = 0.0f;
    queued_ += n;
  }

  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* me = static_cast<PlaybackDevice*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t want = static_cast<std::size_t>(bytes) / sizeof(float);
    {
      std::lock_guard<std::mutex> lock(me->mutex_);
      const std::size_t n = std::min(want, me->queued_);
      for (std::size_t i = 0; i < n; ++i) out[i] = me->ring_[(me->head_ + i) % me->ring_.size()];
      me->head_ = (me->head_ + n) % me->ring_.size();
      me->queued_ -= n;
      if (n < want) {
        std::memset(out + n, 0, (want - n) * sizeof(float));
        me->starved_ = true;
      }
    }
    me->room_.notify_one();
  }

  AudioSubsystem subsystem_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 48000;
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<float> ring_;
  std::size_t head_ = 0, queued_ = 0;
  bool starved_ = true;
};

}  // namespace

void PrepareAudioDeviceNames(const std::string* capture, const std::string* playback) {
  // The sound server's client library reads these when SDL first connects to it.
  if (capture && !capture->empty()) setenv("PULSE_SOURCE", capture->c_str(), 1);
  if (playback && !playback->empty()) setenv("PULSE_SINK", playback->c_str(), 1);
}

namespace {

// The sound server's own source or sink names (pactl's short list, second column), which the
// devices open through PULSE_SOURCE and PULSE_SINK; empty without the tool.
std::vector<std::string> ServerNames(const char* kind) {
  std::vector<std::string> names;
  const std::string command = std::string("pactl list short ") + kind + " 2>/dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    const char* tab = std::strchr(line, '\t');
    if (!tab) continue;
    const char* end = std::strchr(tab + 1, '\t');
    if (end) names.emplace_back(tab + 1, end);
  }
  pclose(p);
  return names;
}

void PrintNames(const char* heading, const std::vector<std::string>& names) {
  std::printf("%s\n", heading);
  if (names.empty()) std::printf("  (none found)\n");
  for (const std::string& n : names) std::printf("  %s\n", n.c_str());
}

}  // namespace

void ListAudioDevices() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::printf("No sound devices can be opened: %s\n", SDL_GetError());
    return;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool server = driver && std::strcmp(driver, "pulseaudio") == 0;
  std::printf("Sound system: %s\n", driver ? driver : "unknown");
  for (const bool capture : {true, false}) {
    std::vector<std::string> names;
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < n; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
    if (server)
      for (const std::string& name : ServerNames(capture ? "sources" : "sinks"))
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    PrintNames(capture ? "Capture devices (--rx-device=NAME):" : "Playback devices (--tx-device=NAME):", names);
  }
  std::printf("--rx-device and --tx-device without a name open the default device.\n");
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<AudioSource> OpenCaptureDevice(const std::string& name) { return std::make_unique<CaptureDevice>(name); }

std::unique_ptr<AudioSink> OpenPlaybackDevice(const std::string& name, int sample_rate) {
  return std::make_unique<PlaybackDevice>(name, sample_rate);
}

}  // namespace morvik
