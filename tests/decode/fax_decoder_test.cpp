// The fax decoders on recordings from the test tree's generators: radiofax charts at both IOCs
// and every line rate, with and without their start, phasing and stop signals, a sound-card
// clock error, and MORVIK fax pictures.
#include "decode/fax_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "decode/fax_recorder.h"
#include "support/channel.h"
#include "support/fax_signal.h"

namespace morvik::test {
namespace {

using decode::FaxOptions;
using decode::MakeFaxDecoder;

constexpr int kRate = 11025;

std::vector<FaxPictureRecord> Decode(const std::vector<float>& audio, double rate, const FaxOptions& options = {}) {
  FaxRecorder recorder;
  auto decoder = MakeFaxDecoder(rate, recorder, options);
  // In uneven blocks, as a sound card or file reader delivers them.
  for (std::size_t at = 0; at < audio.size();) {
    const std::size_t n = std::min<std::size_t>(audio.size() - at, 1000 + at % 3001);
    decoder->Feed(audio.data() + at, n);
    at += n;
  }
  decoder->Finish();
  return recorder.pictures;
}

// The received rows against the chart's, row r against chart row r + offset.
double ChartCorrelation(const FaxPictureRecord& p, const GreyChart& chart, int offset = 0) {
  std::vector<std::uint8_t> got, want;
  for (int r = 0; r < static_cast<int>(p.rows.size()); ++r) {
    const int y = r + offset;
    if (y < 0 || y >= chart.height || static_cast<int>(p.rows[r].size()) != chart.width) continue;
    got.insert(got.end(), p.rows[r].begin(), p.rows[r].end());
    want.insert(want.end(), chart.grey.begin() + static_cast<long>(y) * chart.width,
                chart.grey.begin() + static_cast<long>(y + 1) * chart.width);
  }
  return Correlation(got, want);
}

struct ChartCase {
  int ioc, lpm;
};

class RadiofaxChart : public ::testing::TestWithParam<ChartCase> {};

// Start signal read for the IOC, phasing for the line rate and line start, stop signal for the
// end: the chart comes whole, row for row, clean and at 10 dB.
TEST_P(RadiofaxChart, FoundAndFaithfulCleanAndAt10Db) {
  const ChartCase c = GetParam();
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(c.ioc), 40, c.lpm);
  RadiofaxOptions o;
  o.ioc = c.ioc;
  o.lpm = c.lpm;
  o.black_after_seconds = 2.0;
  const std::vector<float> clean = RadiofaxSignal(chart, o, kRate);
  for (double snr : {0.0, 10.0}) {
    SCOPED_TRACE(snr == 0 ? "clean" : "10 dB");
    std::vector<float> audio = clean;
    if (snr > 0) AddWhiteNoise(audio, kRate, snr, 7);
    const auto pictures = Decode(audio, kRate);
    ASSERT_EQ(pictures.size(), 1u);
    const FaxPictureRecord& p = pictures[0];
    EXPECT_EQ(p.start.mode, "wefax");
    EXPECT_EQ(p.start.ioc, c.ioc);
    EXPECT_EQ(p.start.lpm, c.lpm);
    EXPECT_EQ(p.start.width, chart.width);
    EXPECT_EQ(p.start.height, 0);
    EXPECT_EQ(p.start.channels, 1);
    EXPECT_NEAR(p.start.start_s, RadiofaxStartSeconds(o), 0.2);
    ASSERT_TRUE(p.ended);
    EXPECT_TRUE(p.rows_in_order);
    EXPECT_NEAR(p.end.lines, chart.height, 1);
    EXPECT_NEAR(p.end.end_s, RadiofaxStopSeconds(o, chart.height), 0.2);
    // Measured 0.95..0.98 clean and 0.93..0.96 at 10 dB (the band-limited channel smears the
    // finest bars and the text); the bench prints the table.
    const double r = ChartCorrelation(p, chart);
    EXPECT_GE(r, snr == 0 ? 0.94 : 0.90);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRateBothIocs, RadiofaxChart,
                         ::testing::Values(ChartCase{576, 60}, ChartCase{576, 90}, ChartCase{576, 120}, ChartCase{576, 240},
                                           ChartCase{288, 60}, ChartCase{288, 90}, ChartCase{288, 120}, ChartCase{288, 240}),
                         [](const auto& info) {
                           return "ioc" + std::to_string(info.param.ioc) + "_lpm" + std::to_string(info.param.lpm);
                         });

// Where the chart's first vertical edge (the dead sector's end: white to the wedge's black)
// lies in a row, to a fraction of a pixel.
double EdgeAt(const std::vector<std::uint8_t>& row, int from, int to) {
  for (int x = from; x < to; ++x)
    if (row[x] >= 128 && row[x + 1] < 128) return x + (row[x] - 127.5) / static_cast<double>(row[x] - row[x + 1]);
  return -1;
}

// A sound card 500 ppm fast or slow: the clock is measured and the chart comes out straight.
TEST(RadiofaxClock, FiveHundredPpmEitherWayCorrected) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 100, 240);
  RadiofaxOptions o;
  o.lpm = 240;
  o.black_after_seconds = 1.0;
  const std::vector<float> clean = RadiofaxSignal(chart, o, 48000);
  for (double ppm : {500.0, -500.0}) {
    SCOPED_TRACE(ppm);
    const auto pictures = Decode(WithClockError(clean, ppm), 48000);
    ASSERT_EQ(pictures.size(), 1u);
    const FaxPictureRecord& p = pictures[0];
    EXPECT_NEAR(p.end.clock_ppm, ppm, 50);
    ASSERT_GE(p.rows.size(), 90u);
    // The white-to-black edge where the widest resolution bars give way to the next group.
    const int dead = static_cast<int>(std::lround(0.045 * chart.width));
    const int edge = dead + static_cast<int>(0.40 * chart.width) + static_cast<int>(0.25 * chart.width) / 6;
    const double top = EdgeAt(p.rows[5], edge - 10, edge + 10);
    const double bottom = EdgeAt(p.rows[95], edge - 10, edge + 10);
    ASSERT_GE(top, 0);
    ASSERT_GE(bottom, 0);
    EXPECT_LT(std::abs(bottom - top), 1.0) << "edge at " << top << " then " << bottom;
    EXPECT_GE(ChartCorrelation(p, chart), 0.96);
  }
}

// Entered mid-chart, no start, phasing or stop: forced with its line rate, the line start comes
// from the chart's dead sector.
TEST(RadiofaxWithoutSignals, ForcedModeFindsLineStartFromThePicture) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 60);
  RadiofaxOptions o;
  o.start_seconds = 0;
  o.phasing_lines = 0;
  o.stop_seconds = 0;
  o.black_after_seconds = 0;
  o.lead_in_seconds = 0;
  std::vector<float> audio = RadiofaxSignal(chart, o, kRate);
  audio.erase(audio.begin(), audio.begin() + static_cast<long>(0.37 * kRate));  // into line 0
  AddWhiteNoise(audio, kRate, 20, 3);
  for (int lpm : {120, 0}) {
    SCOPED_TRACE(lpm ? "--lpm 120" : "line rate found");
    FaxOptions f;
    f.forced_mode = "wefax";
    f.lpm = lpm;
    const auto pictures = Decode(audio, kRate, f);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].start.lpm, 120);
    EXPECT_GE(ChartCorrelation(pictures[0], chart, 1), 0.95);
  }
  // Automatic: nothing to start on, nothing reported.
  EXPECT_TRUE(Decode(audio, kRate).empty());
}

// Phasing without the start signal before it starts the chart too.
TEST(RadiofaxWithoutSignals, PhasingAloneStartsTheChart) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(288), 30);
  RadiofaxOptions o;
  o.ioc = 288;
  o.start_seconds = 0;
  o.black_after_seconds = 1;
  FaxOptions f;
  f.ioc = 288;
  const auto pictures = Decode(RadiofaxSignal(chart, o, kRate), kRate, f);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].start.width, 904);
  EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
  EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.98);
}

// Broken transmissions end cleanly with what can be had.
TEST(RadiofaxBadInput, EachEndsCleanly) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 30);
  {
    SCOPED_TRACE("start signal, no phasing: the picture gives the line start");
    RadiofaxOptions o;
    o.phasing_lines = 0;
    const auto pictures = Decode(RadiofaxSignal(chart, o, kRate), kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].ended);
    EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.9);
  }
  {
    SCOPED_TRACE("phasing that never ends");
    RadiofaxOptions o;
    o.phasing_lines = 400;  // 200 s
    o.stop_seconds = 0;
    const GreyChart none = RadiofaxTestChart(RadiofaxWidth(576), 0);
    const auto pictures = Decode(RadiofaxSignal(none, o, kRate), kRate);
    EXPECT_LE(pictures.size(), 1u);  // given up after 3 minutes; what follows may make a chart
    for (const auto& p : pictures) EXPECT_TRUE(p.ended);
  }
  {
    SCOPED_TRACE("a chart that never stops");
    RadiofaxOptions o;
    o.stop_seconds = 0;
    o.black_after_seconds = 0;
    const auto pictures = Decode(RadiofaxSignal(chart, o, kRate), kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].ended);
    EXPECT_NEAR(pictures[0].end.lines, chart.height, 2);
  }
  {
    SCOPED_TRACE("a stop signal alone");
    RadiofaxOptions o;
    o.start_seconds = 0;
    o.phasing_lines = 0;
    const GreyChart none = RadiofaxTestChart(RadiofaxWidth(576), 0);
    EXPECT_TRUE(Decode(RadiofaxSignal(none, o, kRate), kRate).empty());
  }
  {
    SCOPED_TRACE("silence, and a rate too low for the band");
    EXPECT_TRUE(Decode(std::vector<float>(kRate * 10, 0.0f), kRate).empty());
    EXPECT_TRUE(Decode(RadiofaxSignal(chart, RadiofaxOptions{}, 4000), 4000).empty());
  }
}

// MORVIK fax from the station's own format: 480 rows of 512 pixels at full grey resolution,
// under half a grey step of 15 from the picture sent, at 20 dB.
TEST(MorvikFax, FullResolutionWithinHalfAStepAt20Db) {
  const GreyPicture card = WedgeTestCard();
  MorvikSignalOptions o;
  o.tones = GreyTones::kNominal;
  std::vector<float> audio = MorvikSignal(card, o).Render(kRate);
  AddWhiteNoise(audio, kRate, 20, 5);
  const auto pictures = Decode(audio, kRate);
  ASSERT_EQ(pictures.size(), 1u);
  const FaxPictureRecord& p = pictures[0];
  EXPECT_EQ(p.start.mode, "morvik-fax");
  EXPECT_EQ(p.start.width, 512);
  EXPECT_EQ(p.start.height, 480);
  EXPECT_TRUE(p.rows_in_order);
  ASSERT_EQ(p.rows.size(), 480u);
  double error = 0;
  long n = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x, ++n) error += std::abs(p.rows[y][x] / 17.0 - card.at(x, y));
  EXPECT_LT(error / n, 0.5);
  EXPECT_NEAR(p.start.start_s, o.lead_in_seconds, 0.2);
}

}  // namespace
}  // namespace morvik::test
