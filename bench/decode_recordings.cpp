// Writes the recordings the morvik-decode benchmark runs on, from the test tree's generators
// (the public mode timings): an hour at 48 kHz with colour SSTV pictures in twelve modes five
// minutes apart under 20 dB band noise; an hour of that noise alone; a 20-minute weather chart
// (start signal, phasing, 2400 lines at 120 lines a minute, stop signal); and a Robot 36
// picture for the live run; and ten 1-second stretches of the noise, for the set-up each file
// costs. Usage: decode_recordings DIR [RATE...] (each recording at every rate; default 48000)
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/sstv_colour_signal.h"

namespace {

using namespace morvik::test;

constexpr double kSegmentSeconds = 300.0;  // one picture every five minutes
constexpr double kSnrDb = 20.0;
constexpr double kHourSeconds = 3600.0;
constexpr int kChartLines = 2400;          // 20 minutes at 120 lines a minute

const ColourMode kHourModes[] = {ColourMode::kRobot36,  ColourMode::kScottie1, ColourMode::kMartin1,
                                 ColourMode::kPd120,    ColourMode::kRobot72,  ColourMode::kScottie2,
                                 ColourMode::kMartin2,  ColourMode::kPd90,     ColourMode::kPd180,
                                 ColourMode::kRobot24,  ColourMode::kScottieDx, ColourMode::kPd50};

// A picture with colour bars, a gradient and edges, at the mode's own size.
RgbImage Card(int width, int height) {
  RgbImage img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.At(x, y);
      const int bar = 8 * x / width;
      if (y < height / 2) {
        p[0] = (bar & 4) ? 235 : 20;
        p[1] = (bar & 2) ? 235 : 20;
        p[2] = (bar & 1) ? 235 : 20;
      } else {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
      }
    }
  return img;
}

class WavOut {
 public:
  WavOut(const std::string& path, int rate) : path_(path) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) std::fprintf(stderr, "decode_recordings: cannot write %s\n", path.c_str());
  }
  ~WavOut() {
    if (file_) sf_close(file_);
  }
  bool Ok() const { return file_ != nullptr; }
  void Write(const std::vector<float>& s) {
    if (file_) sf_write_float(file_, s.data(), static_cast<sf_count_t>(s.size()));
  }

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
};

// Band noise of the power 20 dB under a typical picture's, for the stretches between pictures.
void AddGapNoise(std::vector<float>& s, int rate, std::uint32_t seed) {
  constexpr double kPictureTonePower = 0.125;  // a 0.5 amplitude tone
  AddWhiteNoise(s, rate, kSnrDb, kPictureTonePower, seed);
}

}  // namespace

// Every recording at `rate`, named NAME-RATE.wav.
bool WriteAll(const std::filesystem::path& dir, int rate) {
  const std::string r = "-" + std::to_string(rate) + ".wav";
  const int kRateHz = rate;
  {
    WavOut hour((dir / ("hour-pictures" + r)).string(), rate);
    if (!hour.Ok()) return false;
    std::uint32_t seed = 1;
    for (const ColourMode mode : kHourModes) {
      const ColourModeInfo& info = ColourModeOf(mode);
      ColourSignalOptions o;
      o.sample_rate = kRateHz;
      o.lead_in_seconds = 0;
      o.tail_seconds = 0;
      ColourSignal picture = MakeColourSignal(mode, Card(info.width, info.height), o);
      std::vector<float> segment(static_cast<std::size_t>((kSegmentSeconds - picture.Seconds()) * kRateHz), 0.0f);
      segment.insert(segment.end(), picture.samples.begin(), picture.samples.end());
      AddGapNoise(segment, rate, seed++);
      hour.Write(segment);
    }
  }
  {
    WavOut noise((dir / ("hour-noise" + r)).string(), rate);
    if (!noise.Ok()) return false;
    for (int minute = 0; minute < kHourSeconds / 60; ++minute) {
      std::vector<float> s(static_cast<std::size_t>(60 * kRateHz), 0.0f);
      AddGapNoise(s, rate, 1000u + static_cast<std::uint32_t>(minute));
      noise.Write(s);
      if (minute < 10) {
        WavOut second((dir / ("second-" + std::to_string(minute) + r)).string(), rate);
        second.Write(std::vector<float>(s.begin(), s.begin() + rate));
      }
    }
  }
  {
    const GreyPicture chart(512, kChartLines, [](int x, int y) { return (x / 32 + y / 150) % 16; });
    std::vector<float> s = WeatherFaxSignal(chart).Render(kRateHz);
    AddWhiteNoise(s, kRateHz, kSnrDb, 0);
    if (!WriteWav((dir / ("chart-20min" + r)).string(), s, rate)) return false;
  }
  {
    ColourSignalOptions o;
    o.sample_rate = kRateHz;
    const ColourModeInfo& info = ColourModeOf(ColourMode::kRobot36);
    if (!WriteWav((dir / ("robot36" + r)).string(),
                  MakeColourSignal(ColourMode::kRobot36, Card(info.width, info.height), o).samples, rate))
      return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_recordings DIR [RATE...]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<int> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
  if (rates.empty()) rates.push_back(48000);
  for (const int rate : rates) {
    if (rate < 4000 || rate > 384000) {
      std::fprintf(stderr, "decode_recordings: bad rate %s\n", std::to_string(rate).c_str());
      return 2;
    }
    if (!WriteAll(dir, rate)) return 1;
  }
  return 0;
}
