// Google Benchmark for the inner pieces of a run: the demodulator designs per second of audio,
// the engines' clock wait per tick, one engine function per picture (receive from an in-memory
// recording through the real interface box, send into a sink that drops the audio), reading a
// WAV file, and turning the screen into a PNG snapshot.
// "x_real_time" is seconds of audio handled per second of CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "designs/demodulator_designs.h"
#include "engine/fax_engine.h"
#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "platform/audio/audio_file_source.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/box/demodulator.h"
#include "platform/box/interface_box.h"
#include "platform/platform.h"
#include "platform/screen/snapshot.h"
#include "shell/startup.h"
#include "shell/station.h"
#include "sstv/sstv_menu.h"
#include "support/audio.h"
#include "support/fax_signal.h"
#include "support/sstv_signal.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;

// A recording held in memory, read as the box reads a file.
class MemorySource final : public AudioSource {
 public:
  MemorySource(const std::vector<float>& samples, int rate) : samples_(samples), rate_(rate) {}
  int SampleRate() const override { return rate_; }
  std::int64_t Frames() const override { return static_cast<std::int64_t>(samples_.size()); }
  std::int64_t Position() const override { return pos_; }
  std::size_t Read(float* out, std::size_t max) override {
    const std::size_t n = std::min(max, samples_.size() - static_cast<std::size_t>(pos_));
    std::copy_n(samples_.begin() + pos_, n, out);
    pos_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Skip(std::int64_t count) override {
    const std::int64_t n = std::min<std::int64_t>(count, Frames() - pos_);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<float>& samples_;
  int rate_;
  std::int64_t pos_ = 0;
};

// Counts the audio the box renders and drops it.
class NullSink final : public AudioSink {
 public:
  explicit NullSink(int rate, std::int64_t& samples) : rate_(rate), samples_(samples) {}
  int SampleRate() const override { return rate_; }
  void Write(const float* /*samples*/, std::size_t count) override { samples_ += static_cast<std::int64_t>(count); }
  void WriteGap(std::size_t count) override { samples_ += static_cast<std::int64_t>(count); }
  void Finish() override {}

 private:
  int rate_;
  std::int64_t& samples_;
};

// A headless platform and station with the box at 378h.
struct Rig {
  Rig() : station(platform) {
    platform.keyboard.SetIdleHandler([] { throw ProgramExit{0}; });
  }
  void Attach(std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output) {
    box = std::make_unique<InterfaceBox>(platform.clock, std::move(input), std::move(output), 0.0);
    platform.ports.Attach(kPort, box.get());
    station.interface_port = kPort;
  }
  void Request(std::uint8_t code) {
    station.request.SetFunctionCode(code);
    station.request.SetPort(kPort);
  }
  Platform platform{12 * 3600.0};
  Station station;
  std::unique_ptr<InterfaceBox> box;
};

void SetAudioCounters(benchmark::State& state, double seconds_per_iteration) {
  state.counters["x_real_time"] =
      benchmark::Counter(seconds_per_iteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- recordings ---------------------------------------------------------------------------------

const std::vector<float>& SstvRecording(test::SstvMode mode, int rate, bool vis = true) {
  static std::map<std::tuple<int, int, bool>, std::vector<float>> made;
  auto& s = made[{static_cast<int>(mode), rate, vis}];
  if (s.empty()) {
    test::SstvSignalOptions o;
    o.vis = vis;
    s = test::MakeSstvSignal(mode, test::TestCard("MORVIK BENCH"), rate, o).samples;
  }
  return s;
}

const std::vector<float>& FaxRecording(int key, int rate) {
  static std::map<std::pair<int, int>, std::vector<float>> made;
  auto& s = made[{key, rate}];
  if (s.empty()) {
    if (key == kWeatherFax) {
      // 1536 lines of 0.5 s: the engine takes five of every sixteen for its 480 rows.
      const test::GreyPicture card(512, 1536, [](int x, int y) { return (x / 32 + y / 96) % 16; });
      test::WeatherFaxOptions o;
      o.stop_tone_seconds = 0.0;
      o.black_after_seconds = 0.5;
      s = test::WeatherFaxSignal(card, o).Render(rate);
    } else {
      test::MorvikSignalOptions o;
      if (key == kManualStartCrystal || key == kManualStartLine) {
        o.start_and_phasing = false;
        o.lead_in_hz = test::kWhiteHz;
      }
      s = test::MorvikSignal(test::DetailTestCard(), o).Render(rate);
    }
  }
  return s;
}

// ---- demodulator ----------------------------------------------------------------------------------

using MakeDemodulator = std::unique_ptr<Demodulator> (*)(double);

std::unique_ptr<Demodulator> Quadrature(double rate) { return CreateQuadratureDemodulator(rate); }
std::unique_ptr<Demodulator> DelayLine(double rate) { return CreateDelayLineDemodulator(rate, {}); }
std::unique_ptr<Demodulator> ZeroCrossing(double rate) { return CreateZeroCrossingDemodulator(rate, {}); }
std::unique_ptr<Demodulator> Hilbert(double rate) { return CreateHilbertDemodulator(rate, {}); }
std::unique_ptr<Demodulator> Chosen(double rate) { return CreateDemodulator(rate); }

// One second of a Robot 36 picture a loop, in the box's blocks of 2048 samples.
void BM_Demodulator(benchmark::State& state, MakeDemodulator make) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float>& rec = SstvRecording(test::SstvMode::kRobotColour36, rate);
  const std::vector<float> second(rec.begin() + rate, rec.begin() + 2 * rate);
  auto demodulator = make(rate);
  std::vector<float> hz(2048 / demodulator->Decimation() + 1);
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += 2048) {
      const std::size_t n = std::min<std::size_t>(2048, second.size() - at);
      benchmark::DoNotOptimize(demodulator->Process(second.data() + at, n, hz.data()));
    }
  }
  SetAudioCounters(state, 1.0);
}
BENCHMARK_CAPTURE(BM_Demodulator, chosen, Chosen)->Arg(11025)->Arg(48000);
BENCHMARK_CAPTURE(BM_Demodulator, quadrature, Quadrature)->Arg(11025)->Arg(48000);
BENCHMARK_CAPTURE(BM_Demodulator, delay_line, DelayLine)->Arg(11025)->Arg(48000);
BENCHMARK_CAPTURE(BM_Demodulator, zero_crossing, ZeroCrossing)->Arg(11025)->Arg(48000);
BENCHMARK_CAPTURE(BM_Demodulator, hilbert, Hilbert)->Arg(11025)->Arg(48000);

// ---- clock wait ---------------------------------------------------------------------------------

// WaitTicks over the box with a transmission on (the clock runs, nothing to demodulate): the
// cost of the status reads alone, 32 a tick.
void BM_ClockWaitPerTick(benchmark::State& state) {
  constexpr int kTicks = 1000;
  std::int64_t dropped = 0;
  Rig rig;
  rig.Attach(nullptr, std::make_unique<NullSink>(11025, dropped));
  InterfaceRegisters io;
  SetRegisters(io, kPort);
  Primitives p(rig.station, io);
  for (auto _ : state) p.WaitTicks(kTicks);
  state.SetItemsProcessed(state.iterations() * kTicks);
  SetAudioCounters(state, kTicks * kTickMicroseconds * 1e-6);
}
BENCHMARK(BM_ClockWaitPerTick);

// TakeSample, once a tick, from a recording through the box: clock wait, strobe, level read,
// demodulation included.
void BM_TakeSamplePerTick(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float>& rec = SstvRecording(test::SstvMode::kScottie1, rate);
  const auto ticks = static_cast<std::int64_t>(static_cast<double>(rec.size()) / rate / 512e-6) - 4;
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig;
    rig.Attach(std::make_unique<MemorySource>(rec, rate), nullptr);
    BuildSstvGreyMap(rig.station.tables.GreyStepTable());
    InterfaceRegisters io;
    SetRegisters(io, kPort);
    Primitives p(rig.station, io);
    state.ResumeTiming();
    for (std::int64_t t = 0; t < ticks; ++t) benchmark::DoNotOptimize(p.TakeSample());
  }
  state.SetItemsProcessed(state.iterations() * ticks);
  SetAudioCounters(state, static_cast<double>(ticks) * 512e-6);
}
BENCHMARK(BM_TakeSamplePerTick)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);

// ---- engine functions, one picture a loop ------------------------------------------------------

struct SstvKey {
  test::SstvMode mode;
  std::uint8_t code;
};
const SstvKey kSstvKeys[] = {
    {test::SstvMode::kRobotBw8, kRobotBw8},         {test::SstvMode::kRobotBw36, kRobotBw36},
    {test::SstvMode::kRobotColour36, kRobotColour36}, {test::SstvMode::kRobotColour72, kRobotColour72},
    {test::SstvMode::kScottie1, kScottie1},         {test::SstvMode::kScottie2, kScottie2},
    {test::SstvMode::kAmigaAvt94, kAmigaAvt94},     {test::SstvMode::kRobotBw36, kRobotBw36Free},
};

// range(0): index into kSstvKeys (menu keys 1..7, then S); range(1): sample rate.
void BM_SstvReceive(benchmark::State& state) {
  const SstvKey& key = kSstvKeys[state.range(0)];
  const int rate = static_cast<int>(state.range(1));
  const std::vector<float>& rec = SstvRecording(key.mode, rate, key.code != kRobotBw36Free);
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig;
    rig.Attach(std::make_unique<MemorySource>(rec, rate), nullptr);
    BuildSstvGreyMap(rig.station.tables.GreyStepTable());
    rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    rig.Request(key.code);
    state.ResumeTiming();
    RunSstvEngine(rig.station);
  }
  SetAudioCounters(state, static_cast<double>(rec.size()) / rate);
}
BENCHMARK(BM_SstvReceive)
    ->ArgNames({"key", "rate"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {11025, 48000}})
    ->Unit(benchmark::kMillisecond);

// range(0): fax receive key 1..5; range(1): sample rate.
void BM_FaxReceive(benchmark::State& state) {
  const int key = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const std::vector<float>& rec = FaxRecording(key, rate);
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig;
    rig.Attach(std::make_unique<MemorySource>(rec, rate), nullptr);
    SetUpFaxDisplay(rig.station);
    rig.Request(static_cast<std::uint8_t>(key));
    state.ResumeTiming();
    RunFaxEngine(rig.station);
  }
  SetAudioCounters(state, static_cast<double>(rec.size()) / rate);
}
BENCHMARK(BM_FaxReceive)
    ->ArgNames({"key", "rate"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {11025, 48000}})
    ->Unit(benchmark::kMillisecond);

// Sending: the transmit preamble, then the engine's send function into a sink that drops the
// audio. range(0): 20 or 21 (SSTV 8 s, 36 s) or 6 (fax); range(1): output rate.
void BM_Send(benchmark::State& state) {
  const auto code = static_cast<std::uint8_t>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  std::int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    samples = 0;
    Rig rig;
    rig.Attach(nullptr, std::make_unique<NullSink>(rate, samples));
    if (code == kTransmitFax) {
      SetUpFaxDisplay(rig.station);
      rig.platform.display.FillBox(128, 0, 639, 479, 9);
    } else {
      BuildSstvGreyMap(rig.station.tables.GreyStepTable());
      rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    }
    rig.Request(code);
    state.ResumeTiming();
    TransmitPreamble(rig.station);
    if (code == kTransmitFax) RunFaxEngine(rig.station);
    else RunSstvEngine(rig.station);
    ToneOff(rig.station);
    rig.box.reset();  // renders the rest
  }
  SetAudioCounters(state, static_cast<double>(samples) / rate);
}
BENCHMARK(BM_Send)
    ->ArgNames({"code", "rate"})
    ->ArgsProduct({{kSendBw8, kSendBw36, kTransmitFax}, {11025, 48000}})
    ->Unit(benchmark::kMillisecond);

// ---- files and screen ---------------------------------------------------------------------------

// libsndfile reading a 16-bit WAV in the box's blocks of 2048 samples.
void BM_AudioFileRead(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float>& rec = SstvRecording(test::SstvMode::kScottie1, rate);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("morvik-bench-read-" + std::to_string(rate) + "-" + std::to_string(getpid()) + ".wav"))
                               .string();
  test::WriteWav(path, rec, rate);
  std::vector<float> block(2048);
  for (auto _ : state) {
    auto source = OpenAudioFileSource(path);
    while (source->Read(block.data(), block.size()) > 0) {
    }
  }
  std::remove(path.c_str());
  SetAudioCounters(state, static_cast<double>(rec.size()) / rate);
}
BENCHMARK(BM_AudioFileRead)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);

// The screen as RGB (every window frame and every snapshot), and as a PNG file.
void BM_DisplayRender(benchmark::State& state) {
  Platform platform{12 * 3600.0};
  platform.display.SetMode(state.range(0) ? DisplayMode::kSstv320x200 : DisplayMode::kFax640x480);
  std::vector<std::uint8_t> rgb;
  int w = 0, h = 0;
  for (auto _ : state) {
    platform.display.Render(rgb, w, h);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_DisplayRender)->ArgName("sstv")->Arg(0)->Arg(1);

void BM_Snapshot(benchmark::State& state) {
  Platform platform{12 * 3600.0};
  platform.display.SetMode(DisplayMode::kFax640x480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) platform.display.PutPixel(x, y, static_cast<std::uint8_t>((x / 40 + y) % 16));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("morvik-bench-" + std::to_string(getpid()) + ".png")).string();
  for (auto _ : state) benchmark::DoNotOptimize(WriteSnapshot(platform.display, path));
  std::remove(path.c_str());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvik

BENCHMARK_MAIN();
