// The decode_audio fuzz target: any recording through morvik-decode's whole run (the audio
// file source, every decoder or one forced mode, the picture files), and its seeds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "reliability/fuzz_inputs.h"

#include "app/decode/decode_console.h"
#include "app/decode/decode_makers.h"
#include "app/decode/decode_options.h"
#include "app/decode/decode_run.h"
#include "app/decode/scripted_decoder.h"

namespace morvik::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tone program steps (see ToneProgram in fuzz_inputs.cpp): frequency byte f is 900 + 10 f Hz,
// duration byte d is d + 1 ms below 128.
constexpr std::uint8_t kMark = 254, kRepeat = 255;
constexpr std::uint8_t Hz(int hz) { return static_cast<std::uint8_t>((hz - 900) / 10); }
constexpr std::uint8_t Ms(int ms) { return static_cast<std::uint8_t>(ms < 128 ? ms - 1 : 127 + ms / 16); }

void Tone(Bytes& b, int hz, int ms) {
  b.push_back(Hz(hz));
  b.push_back(Ms(ms));
}

// A VIS header for `code` (seven bits least significant first, even parity), 30 ms a bit.
void Vis(Bytes& b, int code) {
  Tone(b, 1900, 304);
  Tone(b, 1200, 10);
  Tone(b, 1900, 304);
  Tone(b, 1200, 30);
  int ones = 0;
  for (int bit = 0; bit < 7; ++bit) {
    const bool one = (code >> bit & 1) != 0;
    ones += one;
    Tone(b, one ? 1100 : 1300, 30);
  }
  Tone(b, ones % 2 ? 1100 : 1300, 30);
  Tone(b, 1200, 30);
}

}  // namespace

std::vector<Bytes> DecodeAudioSeeds(const std::vector<Bytes>& receive_audio) {
  std::vector<Bytes> seeds;
  // The station's seeds, every decoder at once (choice byte 0) and a few forced.
  for (std::size_t i = 0; i < receive_audio.size(); ++i) {
    Bytes s = receive_audio[i];
    if (!s.empty()) s[0] = static_cast<std::uint8_t>(i % 3 == 2 ? 1 + 4 * i : 0);
    seeds.push_back(s);
  }
  // Robot 36 (VIS 8) as a tone program at 11,025 Hz: header, then 240 lines of sync, porch,
  // luminance, separator, porch and colour difference (150 ms a line).
  Bytes robot{0, 2 * 8 + 2};
  Vis(robot, 8);
  robot.push_back(kMark);
  robot.push_back(0);
  Tone(robot, 1200, 9);
  Tone(robot, 1500, 3);
  Tone(robot, 2000, 88);
  Tone(robot, 1500, 4);
  Tone(robot, 1900, 2);
  Tone(robot, 1700, 44);
  robot.push_back(kRepeat);
  robot.push_back(238);
  seeds.push_back(robot);
  // A chart's start signal and phasing at 8000 Hz, then lines cut off: 300 Hz black/white for 5 s,
  // phasing lines (white 25 ms, black 475 ms), a few picture lines.
  Bytes chart{2, 2 * 8 + 1};
  chart.push_back(kMark);
  chart.push_back(0);
  Tone(chart, 1500, 2);
  Tone(chart, 2300, 2);
  chart.push_back(kRepeat);
  chart.push_back(250);
  chart.push_back(kMark);
  chart.push_back(0);
  Tone(chart, 2300, 25);
  Tone(chart, 1500, 475);
  chart.push_back(kRepeat);
  chart.push_back(30);
  seeds.push_back(chart);
  return seeds;
}

void DecodeAudioInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace decode_app;
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const FuzzRecording audio = size > 0 ? RecordingFromInput(data + 1, size - 1) : RecordingFromInput(data, 0);
  if (!WriteFuzzRecording("in.wav", audio)) throw BrokenPromise("cannot write the recording");

  static const std::vector<std::string> modes = SstvModeNames();
  constexpr int kLpms[] = {0, 60, 90, 120, 240};
  std::vector<std::string> args = {"--json", "--no-log", "--out", "out"};
  switch (choice % 4) {
    case 1: args.insert(args.end(), {"--mode", modes[choice / 4 % modes.size()]}); break;
    case 2:
      args.insert(args.end(), {"--mode", kWefaxMode});
      if (const int lpm = kLpms[choice / 4 % 5]) args.insert(args.end(), {"--lpm", std::to_string(lpm)});
      break;
    case 3: args.insert(args.end(), {"--mode", kMorvikFaxMode}); break;
    default: break;
  }
  if (choice & 0x80) args.insert(args.end(), {"--clock-ppm", "-700", "--no-slant"});
  args.push_back("in.wav");

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status;
  {
    Console console(out, err, false);
    status = RunDecode(ParseDecodeOptions(args, modes), RealDecoderMakers(), console);
  }
  std::fclose(out);
  std::fclose(err);
  // A recording libsndfile refuses, or one too slow for the tones, is refused before decoding.
  if (status != kExitRead && status != kExitUsage) throw BrokenPromise("status " + std::to_string(status));
  if (!fs::exists("out")) return;
  const double seconds = static_cast<double>(audio.samples.size()) / audio.rate;
  constexpr double kMostChartLinesPerSecond = 240 / 60.0;
  constexpr int kTallestSstvPicture = 800, kWidestPicture = 4096;
  for (const auto& entry : fs::directory_iterator("out")) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.' || entry.path().extension() != ".png")
      throw BrokenPromise("left behind in the output folder: " + name);
    test::Picture pic;
    if (!test::ReadPicture(entry.path().string(), pic)) throw BrokenPromise("not a whole PNG: " + name);
    if (pic.width > kWidestPicture ||
        pic.height > std::max<double>(kTallestSstvPicture, seconds * kMostChartLinesPerSecond + 2))
      throw BrokenPromise(name + " is " + std::to_string(pic.width) + " x " + std::to_string(pic.height) +
                          " from " + std::to_string(seconds) + " s of audio");
  }
}

}  // namespace morvik::fuzz
