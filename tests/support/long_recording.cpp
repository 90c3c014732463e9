/*
 * Builds one long recording by appending silences and rendered transmissions to a single sample
 * buffer, noting where each transmission lies as it goes. Noise goes over the whole buffer last,
 * so the silences carry it too.
 */
#include "support/long_recording.h"

#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
namespace {

// Red ramps from 0 to 255 across and green down, so w and h must be at least 2 for the divisions.
RgbImage Card(int w, int h) {
  RgbImage card(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = card.At(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 220 : 40);
    }
  return card;
}

}  // namespace

LongRecording MakeLongRecording(int rate, bool with_chart) {
  LongRecording r;
  r.rate = rate;
  const auto gap = [&](double seconds) { r.samples.resize(r.samples.size() + static_cast<std::size_t>(seconds * rate), 0.0f); };
  const auto add = [&](const std::string& what, const std::vector<float>& s) {
    // Taken from the sample count, not from summed durations, so the truncation in gap() cannot
    // shift a span from its audio.
    const double begin = static_cast<double>(r.samples.size()) / rate;
    r.samples.insert(r.samples.end(), s.begin(), s.end());
    r.spans.push_back({what, begin, static_cast<double>(r.samples.size()) / rate});
  };
  ColourSignalOptions o;
  o.sample_rate = rate;
  o.lead_in_seconds = 0;
  o.tail_seconds = 0;
  gap(20);
  add("robot36", MakeColourSignal(ColourMode::kRobot36, Card(320, 240), o).samples);
  gap(8);
  add("martin2", MakeColourSignal(ColourMode::kMartin2, Card(320, 256), o).samples);
  gap(12);
  add("robot72", MakeColourSignal(ColourMode::kRobot72, Card(320, 240), o).samples);
  gap(6);
  if (with_chart) {
    // Bars 32 pixels wide, one step higher every 5 rows: x = 64, y = 10 gives 2 + 2 = 4.
    const GreyPicture chart(512, 20, [](int x, int y) { return (x / 32 + y / 5) % 16; });
    WeatherFaxOptions f;
    f.lead_in_seconds = 0;
    f.phasing_lines = 20;
    f.black_after_seconds = 2;
    add("wefax", WeatherFaxSignal(chart, f).Render(rate));
  }
  gap(25);
  AddWhiteNoise(r.samples, rate, 20.0, 0.125, 7);
  return r;
}

}  // namespace morvik::test
