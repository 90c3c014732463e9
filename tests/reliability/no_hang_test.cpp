// Every headless run ends: each receive key (fax 1..5, SSTV 1..7 and S) with a recording that
// ends mid-picture, with silence, with white noise, with a signal of another mode, and with no
// recording at all (the box's clock then runs on, and {+N}a aborts). The run goes on to save
// the picture; the test asserts that the program ended by itself, in time, and that every file
// it saved is complete.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>

#include "reliability/saved_files.h"
#include "support/audio.h"
#include "support/fax_signal.h"
#include "support/sstv_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;
// Far longer than any of these runs takes, even under the sanitizers: reaching it is a hang.
constexpr int kWallLimitSeconds = 120;
constexpr double kPlainSeconds = 4.0;  // silence and noise
constexpr double kAbortAfterSeconds = 3.0;
constexpr int kLinesBeforeTheEnd = 12;

enum class Recording { kEndsMidPicture, kSilence, kWhiteNoise, kWrongMode, kNone };

struct ReceiveKey {
  const char* name;
  bool sstv;
  char key;
  test::SstvMode mode;  // SSTV keys: the mode the key receives
};

constexpr ReceiveKey kKeys[] = {
    {"Fax1", false, '1', {}},  {"Fax2", false, '2', {}}, {"Fax3", false, '3', {}},
    {"Fax4", false, '4', {}},  {"Fax5", false, '5', {}},
    {"Sstv1", true, '1', test::SstvMode::kRobotBw8},      {"Sstv2", true, '2', test::SstvMode::kRobotBw36},
    {"Sstv3", true, '3', test::SstvMode::kRobotColour36}, {"Sstv4", true, '4', test::SstvMode::kRobotColour72},
    {"Sstv5", true, '5', test::SstvMode::kScottie1},      {"Sstv6", true, '6', test::SstvMode::kScottie2},
    {"Sstv7", true, '7', test::SstvMode::kAmigaAvt94},    {"SstvS", true, 'S', test::SstvMode::kRobotBw36},
};

void PrintTo(const ReceiveKey& k, std::ostream* os) { *os << k.name; }

const char* RecordingName(Recording r) {
  switch (r) {
    case Recording::kEndsMidPicture: return "EndsMidPicture";
    case Recording::kSilence: return "Silence";
    case Recording::kWhiteNoise: return "WhiteNoise";
    case Recording::kWrongMode: return "WrongMode";
    case Recording::kNone: return "NoRecording";
  }
  return "";
}
void PrintTo(Recording r, std::ostream* os) { *os << RecordingName(r); }

// Cuts a recording half a line after `lines` lines from `start` seconds.
std::vector<float> CutAfterLines(std::vector<float> s, double start, int lines, double line_seconds) {
  s.resize(std::min(s.size(), static_cast<std::size_t>((start + (lines + 0.5) * line_seconds) * kRate)));
  return s;
}

std::vector<float> MidPictureFax(char key) {
  const test::GreyPicture card = test::FlatTestCard();
  constexpr double kMorvikLineSeconds = test::kMorvikLineTicks * test::kTickSeconds;
  if (key == '5') {
    test::WeatherFaxOptions o;
    o.start_tone_seconds = 2.0;
    o.phasing_lines = 4;
    const auto s = test::WeatherFaxSignal(card, o).Render(kRate);
    return CutAfterLines(s, test::WeatherFaxPictureStartTick(o) * test::kTickSeconds, kLinesBeforeTheEnd,
                         test::kWeatherFaxLineSeconds);
  }
  test::MorvikSignalOptions o;
  o.start_and_phasing = key == '1' || key == '2';
  const auto s = test::MorvikSignal(card, o).Render(kRate);
  return CutAfterLines(s, test::MorvikPictureStartTick(o) * test::kTickSeconds, kLinesBeforeTheEnd, kMorvikLineSeconds);
}

std::vector<float> SstvLines(test::SstvMode mode, int lines, bool end_mid_line) {
  test::SstvSignalOptions o;
  o.lines = lines;
  o.tail_seconds = 0.0;
  auto s = test::MakeSstvSignal(mode, test::SmoothCard(), kRate, o).samples;
  if (end_mid_line) s.resize(s.size() - static_cast<std::size_t>(test::TimingOf(mode).line_seconds / 2 * kRate));
  return s;
}

std::vector<float> MakeRecording(const ReceiveKey& k, Recording r) {
  const auto plain = static_cast<std::size_t>(kPlainSeconds * kRate);
  switch (r) {
    case Recording::kEndsMidPicture:
      return k.sstv ? SstvLines(k.mode, kLinesBeforeTheEnd + 1, true) : MidPictureFax(k.key);
    case Recording::kSilence: return std::vector<float>(plain, 0.0f);
    case Recording::kWhiteNoise: {
      std::mt19937 noise(7);
      std::normal_distribution<float> gauss(0.0f, 0.3f);
      std::vector<float> s(plain);
      for (float& v : s) v = std::clamp(gauss(noise), -1.0f, 1.0f);
      return s;
    }
    case Recording::kWrongMode:
      // Fax keys hear SSTV; SSTV keys hear another SSTV mode.
      if (!k.sstv) return SstvLines(test::SstvMode::kScottie1, kLinesBeforeTheEnd, false);
      return SstvLines(k.mode == test::SstvMode::kScottie2 ? test::SstvMode::kRobotBw36 : test::SstvMode::kScottie2,
                       kLinesBeforeTheEnd, false);
    case Recording::kNone: return {};
  }
  return {};
}

struct BoundedRun {
  bool ended_in_time = false;
  int status = -1;
  std::string output;
};

// The program under a wall-clock limit: a run that reaches it is killed and counts as a hang.
BoundedRun RunWithinLimit(const std::vector<std::string>& args) {
  std::string command = "timeout -k 5 " + std::to_string(kWallLimitSeconds) + " '" MORVIK_BINARY "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1 </dev/null";
  BoundedRun run;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), n);
  const int st = pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  run.ended_in_time = WIFEXITED(st) && run.status != 124 && run.status != 137;
  return run;
}

class NoHang : public ::testing::TestWithParam<std::tuple<ReceiveKey, Recording>> {};

TEST_P(NoHang, RunEndsAndSavedFilesAreWhole) {
  const auto& [k, r] = GetParam();
  test::TempDir dir;
  std::vector<std::string> args = {"--headless", "--time", "12:00"};
  if (r == Recording::kNone) {
    args.insert(args.end(), {"--tx", "sent.wav"});
  } else {
    ASSERT_TRUE(test::WriteWav("rx.wav", MakeRecording(k, r), kRate));
    args.insert(args.end(), {"--rx", "rx.wav"});
  }
  // Receive; without a recording abort after a while; then save the picture under a name and
  // leave, which writes the working copy (SSTV) or the recall copy (fax).
  std::string keys = k.sstv ? std::string("S") + k.key : std::string(1, k.key);
  if (r == Recording::kNone) keys += "{+" + std::to_string(static_cast<int>(kAbortAfterSeconds)) + "}a";
  keys += k.sstv ? "Spicture{enter}" : "Spicture{enter}Q";
  args.insert(args.end(), {"--keys", keys});

  const BoundedRun run = RunWithinLimit(args);
  ASSERT_TRUE(run.ended_in_time) << "the run did not end within " << kWallLimitSeconds << " s\n" << run.output;
  EXPECT_EQ(run.status, 0) << run.output;

  const std::vector<std::string> saved =
      k.sstv ? std::vector<std::string>{"picture.stv", "temp.stv"}
             : std::vector<std::string>{"picture.480", "r.1", "r.2", "r.3", "r.4"};
  for (const std::string& name : saved) EXPECT_TRUE(std::filesystem::exists(name)) << name << " was not saved";
  for (const std::string& fault : test::SavedFileFaults(".", "rx.wav")) ADD_FAILURE() << fault;
  for (const char* strip : {"1.bin", "2.bin", "3.bin", "4.bin"})
    EXPECT_FALSE(std::filesystem::exists(strip)) << strip << " left behind";
}

INSTANTIATE_TEST_SUITE_P(
    EveryReceiveKey, NoHang,
    ::testing::Combine(::testing::ValuesIn(kKeys),
                       ::testing::Values(Recording::kEndsMidPicture, Recording::kSilence, Recording::kWhiteNoise,
                                         Recording::kWrongMode, Recording::kNone)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + RecordingName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace morvik
