// The SSTV decoder on audio that holds no SSTV picture: band noise with static, speech-like audio,
// telegraphy and carriers; fax in noise (the station's own fax, whose 5 ms syncs at 1200 Hz come
// as steadily as a picture's, and weather fax), alone and after a header read where none was
// sent. None of it may come out as a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_recordings.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;

std::string Found(const std::vector<DecodedPicture>& pics) {
  std::string s;
  for (const auto& p : pics)
    s += p.start.mode + " from " + std::to_string(p.start.start_s) + " s, " + std::to_string(p.end.lines) + " lines; ";
  return s;
}

TEST(SstvFalsePictures, NoneInBandNoise) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    BandNoise noise(kRate, seed);
    std::vector<float> x(static_cast<std::size_t>(kRate) * 150);
    noise.Read(x.data(), x.size());
    const auto pics = DecodeSstv(x, kRate);
    EXPECT_TRUE(pics.empty()) << "seed " << seed << ": " << Found(pics);
  }
  // White noise alone: through the band filter a noise about the leader's tone.
  std::vector<float> x(static_cast<std::size_t>(kRate) * 150, 0.0f);
  AddWhiteNoise(x, kRate, -10, 0.125, 5);
  EXPECT_TRUE(DecodeSstv(x, kRate).empty());
}

// A header (the start of a weather fax or the station's fax, a crash, is read as one) followed by
// fax lines in noise: the header is confirmed by dips that fall near its first lines, but the
// lines after it keep to no picture's timing.
TEST(SstvFalsePictures, NoneFromFax) {
  MorvikSignalOptions station;
  station.lead_in_seconds = 0, station.start_and_phasing = false;
  const auto morvik_fax = MorvikSignal(WedgeTestCard(), station).Render(kRate);
  RadiofaxOptions o;
  o.lead_in_seconds = 0;
  const auto weather_fax = RadiofaxSignal(RadiofaxTestChart(RadiofaxWidth(576), 120), o, kRate);
  const auto header = [](ColourMode mode, int code = -1) {
    ColourSignalOptions c;
    c.sample_rate = kRate, c.lines = 0, c.tail_seconds = 0, c.vis_code = code;
    const auto& info = ColourModeOf(mode);
    return MakeColourSignal(mode, RgbImage(info.width, info.height), c).samples;
  };
  struct Case {
    const char* name;
    std::vector<float> head;
    const std::vector<float>& fax;
  };
  const Case cases[] = {{"station's fax", {}, morvik_fax},
                        {"weather fax", {}, weather_fax},
                        {"Martin 1 header, station's fax", header(ColourMode::kMartin1), morvik_fax},
                        {"SC2-180 header, station's fax", header(ColourMode::kSc2_180), morvik_fax},
                        {"AVT code, weather fax", header(ColourMode::kMartin1, 72), weather_fax},
                        {"AVT code, station's fax", header(ColourMode::kMartin1, 72), morvik_fax}};
  for (const Case& c : cases)
    for (double snr : {10.0, 5.0}) {
      std::vector<float> x = c.head;
      x.insert(x.end(), c.fax.begin(), c.fax.end());
      AddWhiteNoise(x, kRate, snr, 3);
      const auto pics = DecodeSstv(x, kRate);
      EXPECT_TRUE(pics.empty()) << c.name << " at " << snr << " dB: " << Found(pics);
    }
}

// Static crashes alone, thick and thin, and a carrier swept slowly across the band (a tuning
// receiver, a drifting birdie), each over band noise: nothing, and the stream ends.
TEST(SstvFalsePictures, NoneFromCrashesOrASweptCarrier) {
  constexpr double kSeconds = 120, kPower = 0.05;
  std::vector<float> quiet(static_cast<std::size_t>(kRate * kSeconds), 0.0f);
  AddWhiteNoise(quiet, kRate, 15, kPower, 8);
  for (const double per_second : {3.0, 12.0}) {
    std::vector<float> x = quiet;
    AddStaticCrashes(x, kRate, kPower, per_second, 12.0, 9);
    const auto pics = DecodeSstv(x, kRate);
    EXPECT_TRUE(pics.empty()) << per_second << " crashes a second: " << Found(pics);
  }
  for (const double hz_per_second : {2.0, 20.0}) {
    ToneSynth sweep(kRate, std::sqrt(2 * kPower));
    sweep.Sweep(kSeconds, [&](double t) { return 800 + std::fmod(t * hz_per_second, 1600.0); });
    std::vector<float> x = sweep.Samples();
    x.resize(quiet.size(), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += quiet[i];
    const auto pics = DecodeSstv(x, kRate);
    EXPECT_TRUE(pics.empty()) << "swept at " << hz_per_second << " Hz a second: " << Found(pics);
  }
}

}  // namespace
}  // namespace morvik::test
