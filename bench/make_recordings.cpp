// Writes the recordings the whole-process benchmark runs on, from the test tree's signal
// generators (the public mode timings, not the program's own sender): every SSTV receive mode
// and the two fax signals, at each rate asked for; and the two pictures the sends load,
// send.480 and send.stv. Usage: make_recordings DIR [RATE...]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/sstv_signal.h"

namespace {

using namespace morvik::test;

struct SstvRecording {
  const char* key;
  SstvMode mode;
};
constexpr SstvRecording kSstv[] = {
    {"1", SstvMode::kRobotBw8},      {"2", SstvMode::kRobotBw36},     {"3", SstvMode::kRobotColour36},
    {"4", SstvMode::kRobotColour72}, {"5", SstvMode::kScottie1},      {"6", SstvMode::kScottie2},
    {"7", SstvMode::kAmigaAvt94},    {"S", SstvMode::kRobotBw36},
};

// The weather-fax engine takes five of every sixteen lines for its 480 rows: 1536 lines of
// 0.5 s, 12.8 minutes of picture.
constexpr int kWeatherFaxLines = 1536;

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out.flush()) return true;
  std::fprintf(stderr, "make_recordings: cannot write %s\n", path.c_str());
  return false;
}

// An SSTV picture file: the block-file header (FDh, segment A000h, offset 0, length FFFFh),
// then the 65,535-byte screen window with the card's greys 0..60 in its 320 x 200 pixels.
std::vector<std::uint8_t> SstvPictureFile(const RgbPicture& card) {
  std::vector<std::uint8_t> bytes = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};
  bytes.resize(7 + 65535, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const auto& p = card.At(x, y);
      bytes[static_cast<std::size_t>(7 + 320 * y + x)] = static_cast<std::uint8_t>(60 * (p[0] + p[1] + p[2]) / 3 + 0.5);
    }
  return bytes;
}

bool Write(const std::string& path, const std::vector<float>& samples, int rate) {
  if (WriteWav(path, samples, rate)) return true;
  std::fprintf(stderr, "make_recordings: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: make_recordings DIR [RATE...]\n");
    return argc < 2 || std::string(argv[1]) != "--help" ? 2 : 0;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<int> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
  if (rates.empty()) rates = {11025, 48000};

  const RgbPicture card = TestCard("MORVIK BENCH");
  const GreyPicture fax_card = DetailTestCard();
  const GreyPicture weather_card(512, kWeatherFaxLines, [](int x, int y) { return (x / 32 + y / 96) % 16; });
  if (!WriteFile(dir / "send.480", FaxPictureFileBytes(fax_card)) || !WriteFile(dir / "send.stv", SstvPictureFile(card)))
    return 1;
  for (const int rate : rates) {
    const std::string suffix = "-" + std::to_string(rate) + ".wav";
    for (const SstvRecording& r : kSstv) {
      SstvSignalOptions o;
      // Key S finds its two syncs after the header; the program is at the SSTV menu within
      // milliseconds, so the picture without its header starts that reception.
      if (r.key[0] == 'S') o.vis = false;
      if (!Write((dir / ("sstv-" + std::string(r.key) + suffix)).string(), MakeSstvSignal(r.mode, card, rate, o).samples, rate))
        return 1;
    }
    // Memory must not grow with a recording's length: the 36-s picture after 10 minutes of
    // silence, which the reception listens to all through.
    if (rate == 48000) {
      SstvSignalOptions o;
      o.lead_in_seconds = 600.0;
      if (!Write((dir / "sstv-2-long-48000.wav").string(), MakeSstvSignal(SstvMode::kRobotBw36, card, rate, o).samples,
                 rate))
        return 1;
    }
    // Keys 1 and 2 start from the start signal and phasing; keys 3 and 4 at the first line sync.
    MorvikSignalOptions with_start;
    MorvikSignalOptions lines_only;
    lines_only.start_and_phasing = false;
    lines_only.lead_in_hz = kWhiteHz;  // white carrier until the first sync, as when the key is pressed
    const std::vector<float> morvik = MorvikSignal(fax_card, with_start).Render(rate);
    const std::vector<float> manual = MorvikSignal(fax_card, lines_only).Render(rate);
    for (const char* key : {"1", "2"})
      if (!Write((dir / ("fax-" + std::string(key) + suffix)).string(), morvik, rate)) return 1;
    for (const char* key : {"3", "4"})
      if (!Write((dir / ("fax-" + std::string(key) + suffix)).string(), manual, rate)) return 1;
    // The reception ends with its 480th row; the stop tone and black after it are not listened to.
    WeatherFaxOptions weather;
    weather.stop_tone_seconds = 0.0;
    weather.black_after_seconds = 0.5;
    if (!Write((dir / ("fax-5" + suffix)).string(), WeatherFaxSignal(weather_card, weather).Render(rate), rate))
      return 1;
  }
  return 0;
}
