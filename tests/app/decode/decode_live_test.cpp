// The built morvik-decode on live sources: standard input through a real pipe, audio datagrams
// on loopback ports, several at once, each decoded on its own with its name in its files; the
// real decoders throughout.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/decode/scripted_decoder.h"
#include "support/audio.h"
#include "support/run_program.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 11025;

std::vector<float> CardAudio(ColourMode mode) {
  RgbImage card(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = card.At(x, y);
      p[0] = x < 160 ? 220 : 30;
      p[1] = y < 120 ? 200 : 40;
      p[2] = static_cast<std::uint8_t>(x * 255 / 319);
    }
  ColourSignalOptions o;
  o.sample_rate = kRate;
  std::vector<float> audio = MakeColourSignal(mode, card, o).samples;
  audio.resize(audio.size() + kRate / 2, 0.0f);  // half a second of quiet after it
  return audio;
}

std::vector<std::uint8_t> Pcm16(const std::vector<float>& audio) {
  std::vector<std::uint8_t> bytes(audio.size() * 2);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(audio[i] * 32767.0f)));
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return bytes;
}

// A free loopback UDP port (bound and let go: the program binds it right after).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Sends 16-bit PCM in 10 ms datagrams at `speed` times the stream's own pace.
void SendDatagrams(int port, const std::vector<std::uint8_t>& pcm, double speed) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::size_t step = 2 * (kRate / 100);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0, k = 1; at < pcm.size(); at += step, ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(k * 10000 / speed)));
    ::sendto(fd, pcm.data() + at, std::min(step, pcm.size() - at), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

// morvik-decode running with its standard input on a pipe this test writes.
struct Decoding {
  pid_t pid = -1;
  int input = -1;  // the pipe's writing end
  Decoding(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[0], 0);
      ::close(fds[1]);
      std::freopen("out.txt", "w", stdout);
      std::freopen("err.txt", "w", stderr);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<char*> argv{const_cast<char*>("morvik-decode")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(MORVIK_DECODE_BINARY, argv.data());
      _exit(127);
    }
    ::close(fds[0]);
    input = fds[1];
  }
  void Write(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(input, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseInput() {
    if (input >= 0) ::close(input);
    input = -1;
  }
  bool Running() { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Interrupt() {
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    CloseInput();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ~Decoding() {
    CloseInput();
    if (Running()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::vector<std::string> Pictures(const fs::path& dir) {
  std::vector<std::string> names;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The card's quarters: top left red and green (bright in grey), bottom right neither (dark).
void ExpectCard(const fs::path& png) {
  Picture pic;
  ASSERT_TRUE(ReadPicture(png.string(), pic)) << png;
  ASSERT_EQ(pic.width, 320);
  ASSERT_EQ(pic.height, 240) << png;
  const auto at = [&](int x, int y, int c) { return pic.pixels[(static_cast<std::size_t>(y) * 320 + x) * pic.channels + c]; };
  EXPECT_GT(at(40, 40, 0), 150) << png;
  EXPECT_LT(at(280, 200, 0), 90) << png;
  if (pic.channels == 3) {
    EXPECT_GT(at(40, 40, 1), 130) << png;
    EXPECT_LT(at(280, 200, 1), 100) << png;
  }
}

// Standard input as raw PCM while its writer holds the pipe open, and two ports at once: each
// picture is saved while its stream goes on (then quiet: the silence each source adds after a
// few quiet seconds lets the decoder end it), under its source's name; standard input's end is
// reported and the ports go on until the interrupt, which ends the run with status 0.
TEST(DecodeLive, SeveralSourcesAtOnceEachDecodedAsItComes) {
  TempDir dir;
  // Robot 36 through the pipe; over the ports, the short B/W 8 at four times its pace, slow
  // enough for a loaded machine's decoders to keep up within the socket's buffer.
  const std::vector<std::uint8_t> pcm = Pcm16(CardAudio(ColourMode::kRobot36));
  const std::vector<std::uint8_t> bw8 = Pcm16(CardAudio(ColourMode::kRobotBw8));
  const int gqrx = FreePort(), plain = FreePort();
  Decoding run({"--no-log", "--out", "out", "--raw", std::to_string(kRate), "-", "--name", "rtl fm", "--udp",
                "127.0.0.1:" + std::to_string(gqrx), "--name", "gqrx/1", "--udp", std::to_string(plain)});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the ports bound
  std::thread a([&] { SendDatagrams(gqrx, bw8, 4); });
  std::thread b([&] { SendDatagrams(plain, bw8, 4); });
  run.Write(pcm);
  a.join();
  b.join();
  ASSERT_TRUE(WaitFor([&] { return Pictures("out").size() == 3; }, 30)) << Slurp("err.txt");
  EXPECT_TRUE(run.Running()) << "standard input is still open: the run goes on";

  const auto names = Pictures("out");
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(gqrx_1-\d{8}-\d{6}-robotbw8\.png)"))) << names[0];
  EXPECT_EQ(names[1], "rtl_fm-01-robot36.png");
  EXPECT_TRUE(std::regex_match(names[2], std::regex("udp-" + std::to_string(plain) + R"(-\d{8}-\d{6}-robotbw8\.png)")))
      << names[2];
  for (const auto& n : names) ExpectCard(fs::path("out") / n);

  run.CloseInput();
  ASSERT_TRUE(WaitFor([] { return Slurp("err.txt").find("rtl fm: the stream ended") != std::string::npos; }, 10))
      << Slurp("err.txt");
  EXPECT_TRUE(run.Running()) << "the ports go on";
  EXPECT_EQ(run.Interrupt(), 0) << Slurp("err.txt");
  const std::string out = Slurp("out.txt");
  for (const std::string& label :
       std::vector<std::string>{"rtl fm  01  robot36", "gqrx/1  01  robotbw8", "udp-" + std::to_string(plain) + "  01  robotbw8"})
    EXPECT_NE(out.find(label), std::string::npos) << out;
  EXPECT_EQ(Slurp("err.txt").find("gap"), std::string::npos) << "datagrams faster than their pace lose nothing";
}

// A recording through standard input as a WAV or FLAC stream, and as raw PCM, and something that is no
// audio: the picture named after the source, the stream's end reported; junk refused with status 2.
TEST(DecodeLive, StandardInputAsAWavStreamOrRawPcm) {
  TempDir dir;
  const std::vector<float> audio = CardAudio(ColourMode::kRobot36);
  ASSERT_TRUE(WriteWav("robot.wav", audio, kRate));
  {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* flac = sf_open("robot.flac", SFM_WRITE, &info);
    ASSERT_NE(flac, nullptr);
    sf_write_float(flac, audio.data(), static_cast<sf_count_t>(audio.size()));
    sf_close(flac);
  }
  auto bytes_of = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string junk = "not audio at all, but long enough to be looked at as a header";
  const struct {
    const char* name;
    std::vector<std::uint8_t> feed;
    std::vector<std::string> args;
    int status;
    int pictures;
    const char* said;
  } cases[] = {
      {"wav", bytes_of("robot.wav"), {"--out", "wav", "-"}, 0, 1, "stdin: the stream ended"},
      {"flac", bytes_of("robot.flac"), {"--out", "flac", "-"}, 0, 1, "stdin: the stream ended"},
      {"raw", Pcm16(audio), {"--out", "raw", "--raw", std::to_string(kRate), "-"}, 0, 1, "stdin: the stream ended"},
      {"junk", std::vector<std::uint8_t>(junk.begin(), junk.end()), {"--out", "junk", "-"}, 2, 0,
       "cannot read audio file standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--no-log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Decoding run(args);
    run.Write(c.feed);
    run.CloseInput();
    EXPECT_EQ(run.Wait(), c.status) << Slurp("err.txt");
    EXPECT_NE(Slurp("err.txt").find(c.said), std::string::npos) << Slurp("err.txt");
    const fs::path out = c.args[1];
    EXPECT_EQ(Pictures(out).size(), static_cast<std::size_t>(c.pictures));
    if (c.pictures == 1) {
      ASSERT_EQ(Pictures(out), std::vector<std::string>{"stdin-01-robot36.png"});
      ExpectCard(out / "stdin-01-robot36.png");
    }
  }
}

}  // namespace
}  // namespace morvik::test
