// The built morvik-decode with its real decoders on recordings an operator may hand it: cut
// short, silent, DC, clipped, single-sample, NaN-ridden, sampled too slowly or very fast. Each
// run ends with the pictures that can be had, whole PNG files only, and a clear line for what
// cannot be read.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "app/decode/scripted_decoder.h"
#include "support/audio.h"
#include "support/run_program.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

// `env`: assignments put before the command ("SDL_AUDIODRIVER=x").
RunResult RunDecodeProgram(const std::vector<std::string>& args, const std::string& env = "") {
  return RunProgram(MORVIK_DECODE_BINARY, args, env);
}

void WriteFloatWav(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

ColourSignal Robot36(int rate) {
  RgbImage card(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = card.At(x, y);
      p[0] = x < 160 ? 220 : 30;
      p[1] = y < 120 ? 200 : 40;
      p[2] = static_cast<std::uint8_t>(x * 255 / 319);
    }
  ColourSignalOptions o;
  o.sample_rate = rate;
  return MakeColourSignal(ColourMode::kRobot36, card, o);
}

// The pictures a run left: every file in `dir` must be a whole PNG with a final name.
int WholePictures(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("pictures.db", 0) == 0 || name == "thumbs") continue;  // the picture log's
    EXPECT_NE(name.front(), '.') << "left behind: " << name;
    Picture pic;
    EXPECT_TRUE(ReadPicture(e.path().string(), pic)) << name;
    ++n;
  }
  return n;
}

TEST(DecodeProgram, AModeThatIsNotInTheListIsRefused) {
  const RunResult bad = RunDecodeProgram({"--mode", "robot99", "x.wav"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.output, "morvik-decode: --mode robot99: no such mode (see --list-modes)\n");
}

// A device or a window SDL cannot give is refused before any decoding, in one line. (The leak
// check is off for these runs: SDL keeps what it set up for a driver that failed.)
TEST(DecodeProgram, ADeviceOrWindowThatCannotBeOpenedGivesStatus2) {
  TempDir dir;
  WriteQuietWav("rec.wav", 1.0);
  const RunResult device = RunDecodeProgram({"--rx-device=hw:9"}, "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(device.status, 2) << device.output;
  EXPECT_EQ(device.output.rfind("morvik-decode: cannot open capture device 'hw:9'", 0), 0u) << device.output;
  EXPECT_EQ(std::count(device.output.begin(), device.output.end(), '\n'), 1) << device.output;
  const RunResult window = RunDecodeProgram({"--window", "rec.wav"}, "ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=no-such-driver");
  EXPECT_EQ(window.status, 2) << window.output;
  EXPECT_EQ(window.output.rfind("morvik-decode: cannot open the window", 0), 0u) << window.output;
  EXPECT_EQ(std::count(window.output.begin(), window.output.end(), '\n'), 1) << window.output;
  // No display at all: refused, not shown on SDL's invisible driver until killed.
  const RunResult headless = RunDecodeProgram(
      {"--window", "rec.wav"},
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 timeout 20");
  EXPECT_EQ(headless.status, 2) << headless.output;
  EXPECT_EQ(headless.output, "morvik-decode: cannot open the window: no display (DISPLAY is not set)\n");
}

// A FIFO given as a recording is opened once: with its writer still going (a picture longer than
// the pipe holds) and with a writer done before the decoding starts (a second open would wait
// for a writer for ever).
TEST(DecodeProgram, AFifoRecordingIsReadOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteWav("robot.wav", Robot36(11025).samples, 11025));
  WriteQuietWav("quiet.wav", 0.5);
  const struct {
    std::string recording;
    int pictures;
  } cases[] = {{"robot.wav", 1}, {"quiet.wav", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording);
    const std::string fifo = c.recording + ".fifo", out = "out-" + c.recording;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunResult run = RunDecodeProgram(
        {"--out", out, fifo}, "(timeout 20 cat " + c.recording + " >" + fifo + " 2>/dev/null &); timeout 20");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(WholePictures(out), c.pictures) << run.output;
  }
}

// The window through its module on SDL's dummy video driver: the picture shown as it comes and
// saved; with every recording read the window stays until an interrupt closes it.
TEST(DecodeProgram, TheWindowShowsThePictureAndStaysUntilInterrupted) {
  TempDir dir;
  ASSERT_TRUE(WriteWav("rec.wav", Robot36(11025).samples, 11025));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::freopen("/dev/null", "w", stdout);
    execl(MORVIK_DECODE_BINARY, "morvik-decode", "--window", "--out", "out", "rec.wav", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool saved = false;
  for (int i = 0; i < 200 && !saved; ++i) {
    saved = fs::exists("out/rec-01-robot36.png");
    if (!saved) usleep(50000);
  }
  usleep(200000);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the window did not stay";
  kill(child, SIGINT);
  waitpid(child, &status, 0);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Picture pic;
  EXPECT_TRUE(ReadPicture("out/rec-01-robot36.png", pic));
}

TEST(DecodeProgram, BadRecordingsEndCleanlyWithWhatCanBeHad) {
  TempDir dir;
  const ColourSignal robot = Robot36(11025);
  const auto cut_at = [&](double seconds) {
    return std::vector<float>(robot.samples.begin(), robot.samples.begin() + static_cast<long>(seconds * 11025));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string name;
    std::function<std::vector<float>()> samples;
    int rate;
    bool floats;
    int pictures;  // robot36 pictures expected
  } cases[] = {
      {"mid-header", [&] { return cut_at(robot.vis_start + 0.45); }, 11025, false, 0},
      {"mid-picture", [&] { return cut_at(robot.LineStart(130)); }, 11025, false, 1},
      {"silence", [] { return std::vector<float>(11025 * 20, 0.0f); }, 11025, false, 0},
      {"dc", [] { return std::vector<float>(11025 * 20, 0.5f); }, 11025, false, 0},
      {"clipped",
       [&] {
         std::vector<float> s = robot.samples;
         for (float& v : s) v = std::clamp(v * 10.0f, -1.0f, 1.0f);
         return s;
       },
       11025, false, 1},
      {"one-sample", [] { return std::vector<float>{0.25f}; }, 11025, false, 0},
      {"nan-and-inf",
       [&] {
         std::vector<float> s = robot.samples;
         for (std::size_t i = 0; i < s.size(); i += 997) s[i] = (i / 997) % 3 == 0 ? nan : (i / 997) % 3 == 1 ? inf : -inf;
         return s;
       },
       11025, true, 1},
      {"all-nan", [&] { return std::vector<float>(11025 * 5, nan); }, 11025, true, 0},
      {"384k", [] { return Robot36(384000).samples; }, 384000, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = c.name + ".wav";
    if (c.floats) WriteFloatWav(wav, c.samples(), c.rate);
    else ASSERT_TRUE(WriteWav(wav, c.samples(), c.rate));
    const fs::path out = "out-" + c.name;
    const RunResult run = RunDecodeProgram({"--mode", "robot36", "--out", out.string(), wav});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(WholePictures(out), c.pictures) << run.output;
    // Every decoder at once finds no more than the one picture.
    const RunResult all = RunDecodeProgram({"--out", (out.string() + "-all"), wav});
    EXPECT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(WholePictures(out.string() + "-all"), c.pictures) << all.output;
  }

  ASSERT_TRUE(WriteWav("slow.wav", std::vector<float>(4000 * 3, 0.1f), 4000));
  const RunResult slow = RunDecodeProgram({"slow.wav"});
  EXPECT_EQ(slow.status, 2);
  EXPECT_EQ(slow.output,
            "morvik-decode: cannot read audio file slow.wav: 4000 Hz is too low a sample rate to carry the 2300 Hz "
            "white tone (at least 4800 Hz)\n");
}

// Recording names as an operator's files may have them: too long for a picture's name with its
// suffix (cut, and kept apart by a hash), not UTF-8 (read as Latin-1, so the report's "png"
// names the file on disk), with a newline (the text report stays one line a picture).
TEST(DecodeProgram, EveryRecordingNameGivesASavedPicture) {
  TempDir dir;
  const ColourSignal robot = Robot36(11025);
  const std::string long_a = std::string(240, 'a') + "1.wav", long_b = std::string(240, 'a') + "2.wav";
  const std::vector<std::string> names = {long_a, long_b, "caf\xe9.wav", "two\nlines.wav"};
  for (const std::string& name : names) ASSERT_TRUE(WriteWav(name, robot.samples, 11025)) << name;
  std::vector<std::string> args = {"--json", "--mode", "robot36", "--out", "out"};
  args.insert(args.end(), names.begin(), names.end());
  const RunResult json = RunDecodeProgram(args);
  EXPECT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(WholePictures("out"), 4) << json.output;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = json.output.find("\"png\":\"", at)) != std::string::npos; ++lines) {
    at += 7;
    const std::string png = json.output.substr(at, json.output.find('"', at) - at);
    EXPECT_EQ(png.find('\\'), std::string::npos) << png;
    EXPECT_TRUE(fs::exists(png)) << png;
    EXPECT_LE(fs::path(png).filename().string().size(), 255u) << png;
  }
  EXPECT_EQ(lines, 4u) << json.output;
  EXPECT_TRUE(fs::exists("out/caf\xc3\xa9-01-robot36.png"));
  EXPECT_TRUE(fs::exists("out/two_lines-01-robot36.png"));

  args[0] = "--no-slant";  // the text report this time
  args[4] = "out-text";
  const RunResult text = RunDecodeProgram(args);
  EXPECT_EQ(text.status, 0) << text.output;
  EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\n'), 4) << text.output;
  EXPECT_NE(text.output.find("two\\nlines.wav  01  robot36"), std::string::npos) << text.output;
}

// Damaged or foreign files given as recordings: one line that names the file and says what is
// wrong with it, in words (the libraries' own texts are no help), or, for a damaged stretch of
// audio, the run goes on and finds nothing.
TEST(DecodeProgram, DamagedRecordingsAreNamedInOneLine) {
  TempDir dir;
  ASSERT_TRUE(WriteWav("good.wav", Robot36(11025).samples, 11025));
  SF_INFO info{};
  info.samplerate = 11025;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* ogg = sf_open("good.ogg", SFM_WRITE, &info);
  ASSERT_NE(ogg, nullptr);
  const std::vector<float> robot = Robot36(11025).samples;
  sf_write_float(ogg, robot.data(), static_cast<sf_count_t>(robot.size()));
  sf_close(ogg);
  std::vector<std::uint8_t> bytes = ReadBytes("good.ogg");
  std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 200), body = bytes;
  for (std::size_t i = 60; i < header.size(); i += 3) header[i] ^= 0xFF;
  for (std::size_t i = 4000; i < body.size(); i += 97) body[i] ^= 0x5A;
  WriteBytes("header.ogg", header);
  WriteBytes("body.ogg", body);
  WriteBytes("text.wav", {'h', 'e', 'l', 'l', 'o', '\n'});
  const struct {
    std::string file;
    int status;
    std::string line;
  } cases[] = {
      {"header.ogg", 2, "cannot read audio file header.ogg: a damaged recording (its header is not whole)"},
      {"text.wav", 2, "cannot read audio file text.wav: not a recording in a format that can be read (WAV, FLAC, OGG, AIFF, AU, ...)"},
      {"missing.wav", 2, "cannot read audio file missing.wav: No such file or directory"},
      {"body.ogg", 0, "no picture in body.ogg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = RunDecodeProgram({"--out", "out", c.file});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, "morvik-decode: " + c.line + "\n");
  }
}

// A run that finds nothing says so; a report that cannot be written fails the run, the picture
// saved all the same.
TEST(DecodeProgram, NothingFoundOrNoReportIsSaid) {
  TempDir dir;
  WriteQuietWav("quiet.wav", 2.0);
  const RunResult quiet = RunDecodeProgram({"--out", "out", "quiet.wav"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "morvik-decode: no picture in quiet.wav\n");
  ASSERT_TRUE(WriteWav("robot.wav", Robot36(11025).samples, 11025));
  for (const char* to : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(to);
    fs::remove_all("out");
    const RunResult r = RunProgram(MORVIK_DECODE_BINARY, {"--json", "--mode", "robot36", "--out", "out", "robot.wav"}, "", to);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.rfind("morvik-decode: standard output: cannot write the report: ", 0), 0u) << r.output;
    EXPECT_EQ(WholePictures("out"), 1);
  }
}

}  // namespace
}  // namespace morvik::test
