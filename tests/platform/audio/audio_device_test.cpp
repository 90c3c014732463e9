// Live capture and playback through a private PulseAudio server with a null sink: a recording
// played into the sink is received from its monitor, and the box's transmission played into the
// sink is recorded from the monitor. (An idle null sink renders its first 2 s block before any
// stream can lower its latency, so each test takes about 3 s.)
#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/primitives.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "support/audio.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kBase = 0x378;

bool HaveCommand(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Starts a program with its output into `log`; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) && std::freopen(log.c_str(), "a", stderr)) {
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
    }
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid, int signal_number = SIGTERM) {
  if (pid <= 0) return;
  kill(pid, signal_number);
  int status;
  waitpid(pid, &status, 0);
}

class LiveAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommand("pulseaudio") || !HaveCommand("pactl") || !HaveCommand("paplay") || !HaveCommand("parecord"))
      GTEST_SKIP() << "pulseaudio and its utilities are not installed";
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "home");
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_SINK");
    unsetenv("PULSE_SOURCE");
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    server_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                     "--load=module-null-sink sink_name=testsink rate=48000", "--load=module-native-protocol-unix"},
                    (dir_ / "pulse.log").string());
    for (int i = 0; i < 100; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the private sound server did not start";
  }
  void TearDown() override { Stop(server_); }

  test::TempDir dir_;
  pid_t server_ = -1;
};

TEST_F(LiveAudio, ReceivesFromACaptureDevice) {
  test::ToneSynth synth(48000, 0.3);
  synth.Tone(1500, 0.5);
  synth.Tone(2300, 0.5);
  synth.Tone(1900, 0.5);
  ASSERT_TRUE(test::WriteWav((dir_ / "in.wav").string(), synth.Samples(), 48000));

  test::Rig rig;
  Options o;
  o.rx_device = "testsink.monitor";
  auto box = CreateInterfaceBox(o, rig.platform.clock);
  rig.platform.ports.Attach(kBase, box.get());
  InterfaceRegisters io;
  SetRegisters(io, kBase);
  Primitives p(rig.st(), io);

  const pid_t player = Spawn({"paplay", "--device=testsink", (dir_ / "in.wav").string()}, (dir_ / "paplay.log").string());
  // The virtual clock follows the capture, so the ticks take as long as the audio lasts.
  const auto wall_start = std::chrono::steady_clock::now();
  int run_level = -1, run = 0;
  std::vector<int> steady;  // levels that held for 0.25 s
  auto seen = [&](int level) {
    return std::any_of(steady.begin(), steady.end(), [&](int s) { return std::abs(s - level) <= 2; });
  };
  int tick = 0;
  for (; tick < 8 * 1953 && !seen(155); ++tick) {
    const int level = p.TakeRawSample();
    run = std::abs(level - run_level) <= 2 ? run + 1 : (run_level = level, 0);
    if (run == 488) steady.push_back(run_level);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  Stop(player);
  box.reset();
  EXPECT_TRUE(seen(245)) << "white";
  EXPECT_TRUE(seen(155)) << "1900 Hz";
  EXPECT_GT(wall, 0.9 * tick * 512e-6) << "the clock waited for the capture";
}

TEST_F(LiveAudio, SendsToAPlaybackDevice) {
  const pid_t recorder = Spawn({"parecord", "--device=testsink.monitor", "--file-format=wav", "--channels=1",
                                "--rate=48000", (dir_ / "out.wav").string()},
                               (dir_ / "parecord.log").string());
  // The recording starts once its stream is connected to the monitor; on a loaded machine
  // that takes longer than any fixed pause, and a late start cuts the tone's beginning.
  bool recording = false;
  for (int i = 0; i < 200 && !recording; ++i) {
    recording = std::system("pactl list short source-outputs 2>/dev/null | grep -q .") == 0;
    if (!recording) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(recording) << "the recorder did not connect";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test::Rig rig;
  Options o;
  o.tx_device = "testsink";
  auto box = CreateInterfaceBox(o, rig.platform.clock);
  rig.platform.ports.Attach(kBase, box.get());
  rig.st().interface_port = kBase;
  InterfaceRegisters io;
  SetRegisters(io, kBase);
  Primitives p(rig.st(), io);

  const auto wall_start = std::chrono::steady_clock::now();
  TransmitPreamble(rig.st());
  p.WriteData(119);  // 1900 Hz
  p.WaitTicks(977);  // 0.5 s
  ToneOff(rig.st());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  box.reset();  // waits until the sound card has played it all
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Stop(recorder, SIGINT);

  // Output may run only a short way (0.25 s) ahead of the sound card.
  EXPECT_GT(wall, 0.2);
  int rate = 0;
  const auto audio = test::ReadAudio((dir_ / "out.wav").string(), rate);
  ASSERT_EQ(rate, 48000);
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i < audio.size(); ++i)
    if (std::fabs(audio[i]) > 0.1f) {
      if (!first) first = i;
      last = i;
    }
  ASSERT_GT(last, first);
  const double seconds = static_cast<double>(last - first) / rate;
  EXPECT_NEAR(seconds, 0.5, 0.03);
  EXPECT_NEAR(test::MeasureFrequency(audio, rate, static_cast<double>(first) / rate + 0.1, seconds - 0.2), 1900, 2.0);
}

// The names the program accepts, from the sound server: its own sink and the sink's monitor
// among them, under their headings.
TEST_F(LiveAudio, ListDevicesNamesTheServersSinksAndSources) {
  const test::RunResult r = test::RunMorvik({"--list-devices"});
  EXPECT_EQ(r.status, 0) << r.output;
  const auto capture = r.output.find("Capture devices (--rx-device=NAME):\n");
  const auto playback = r.output.find("Playback devices (--tx-device=NAME):\n");
  ASSERT_NE(capture, std::string::npos) << r.output;
  ASSERT_NE(playback, std::string::npos) << r.output;
  const auto monitor = r.output.find("\n  testsink.monitor\n");
  EXPECT_TRUE(monitor != std::string::npos && monitor > capture && monitor < playback) << r.output;
  EXPECT_NE(r.output.find("\n  testsink\n", playback), std::string::npos) << r.output;
}

// Without a sound server (none runs for this test), the listing still answers at once: what
// the system has, or one line saying why nothing can be opened.
TEST(ListDevices, AnswersWithoutASoundServer) {
  test::TempDir dir;
  setenv("PULSE_SERVER", (dir.path() / "no-server").c_str(), 1);
  const test::RunResult r = test::RunMorvik({"--list-devices"});
  unsetenv("PULSE_SERVER");
  EXPECT_EQ(r.status, 0) << r.output;
  const bool listed = r.output.rfind("Sound system: ", 0) == 0 && r.output.find("Capture devices") != std::string::npos &&
                      r.output.find("Playback devices") != std::string::npos;
  const bool said_why = r.output.rfind("No sound devices can be opened: ", 0) == 0 && r.output.find('\n') == r.output.size() - 1;
  EXPECT_TRUE(listed || said_why) << r.output;
}

}  // namespace
}  // namespace morvik
