// The fax decoders on recordings from the test tree's generators: radiofax charts at both IOCs
// and every line rate, with and without their start, phasing and stop signals, a sound-card
// clock error, and MORVIK fax pictures.
#include "decode/fax_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "decode/fax_recorder.h"
#include "support/channel.h"
#include "support/audio.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/rgb_image_file.h"
#include "support/run_program.h"
#include "support/test_rig.h"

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
    EXPECT_GE(ChartCorrelation(p, chart), snr == 0 ? 0.98 : 0.95);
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
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 100, 120);
  RadiofaxOptions o;
  o.black_after_seconds = 1.0;
  const std::vector<float> clean = RadiofaxSignal(chart, o, 48000);
  for (double ppm : {500.0, -500.0}) {
    SCOPED_TRACE(ppm);
    const auto pictures = Decode(WithClockError(clean, ppm), 48000);
    ASSERT_EQ(pictures.size(), 1u);
    const FaxPictureRecord& p = pictures[0];
    EXPECT_NEAR(p.end.clock_ppm, ppm, 50);
    ASSERT_GE(p.rows.size(), 90u);
    // The first white-to-black edge of the resolution bars, where the sent chart has it.
    const int dead = static_cast<int>(std::lround(0.045 * chart.width));
    const std::vector<std::uint8_t> sent(chart.grey.begin() + 5 * chart.width, chart.grey.begin() + 6 * chart.width);
    const int wedge_end = dead + static_cast<int>(0.40 * chart.width);
    const int edge = static_cast<int>(std::lround(EdgeAt(sent, wedge_end, wedge_end + 200)));
    ASSERT_GT(edge, wedge_end);
    const double top = EdgeAt(p.rows[5], edge - 10, edge + 10);
    const double bottom = EdgeAt(p.rows[95], edge - 10, edge + 10);
    ASSERT_GE(top, 0);
    ASSERT_GE(bottom, 0);
    EXPECT_LT(std::abs(bottom - top), 1.0) << "edge at " << top << " then " << bottom;
    EXPECT_GE(ChartCorrelation(p, chart), 0.98);
  }
}

// A sender that sends its start and stop signals as steady audio tones (300 or 675 Hz, 450 Hz)
// through a sound card 90 ppm slow: the IOC read from the start tone, the chart ended by the
// stop tone, and the clock reported as corrected.
TEST(RadiofaxSteadyToneSignals, StartAndStopFoundBothIocs) {
  for (int ioc : {576, 288}) {
    const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(ioc), 40);
    RadiofaxOptions o;
    o.ioc = ioc;
    o.steady_tone_signals = true;
    o.black_after_seconds = 2.0;
    const std::vector<float> clean = WithClockError(RadiofaxSignal(chart, o, kRate), -90);
    for (double snr : {0.0, 10.0}) {
      SCOPED_TRACE(std::to_string(ioc) + (snr == 0 ? " clean" : " 10 dB"));
      std::vector<float> audio = clean;
      if (snr > 0) AddWhiteNoise(audio, kRate, snr, 11);
      const auto pictures = Decode(audio, kRate);
      ASSERT_EQ(pictures.size(), 1u);
      const FaxPictureRecord& p = pictures[0];
      EXPECT_EQ(p.start.ioc, ioc);
      EXPECT_EQ(p.start.width, chart.width);
      EXPECT_EQ(p.start.lpm, 120);
      EXPECT_NEAR(p.start.start_s, RadiofaxStartSeconds(o), 0.2);
      EXPECT_NEAR(p.end.lines, chart.height, 1);
      EXPECT_NEAR(p.end.end_s, RadiofaxStopSeconds(o, chart.height), 0.2);
      EXPECT_NEAR(p.end.clock_ppm, -90, snr == 0 ? 3 : 10);
      EXPECT_GE(ChartCorrelation(p, chart), snr == 0 ? 0.98 : 0.95);
    }
  }
}

// What only looks like a steady start or stop tone is none: hum at 300 Hz all through; speech-like
// sound (harmonics of a gliding voice); a carrier at 675 Hz keyed for 5 s before a chart that has
// neither start nor phasing (nothing starts that chart) or sounding 20 s before one found by its
// phasing (no IOC 288 from it); and hum at 450 Hz through a chart that fades out for 2 s (the
// chart goes on).
TEST(RadiofaxSteadyToneSignals, NothingFalseFromHumCarriersOrSpeech) {
  constexpr double kPower = 0.125;  // of a tone of amplitude 0.5
  {
    SCOPED_TRACE("hum");
    std::vector<float> hum(kRate * 40, 0.0f);
    AddCarrier(hum, kRate, kPower, 300.0, 0.0);
    AddWhiteNoise(hum, kRate, 10, kPower, 3);
    EXPECT_TRUE(Decode(hum, kRate).empty());
  }
  {
    SCOPED_TRACE("speech");
    std::vector<float> speech(kRate * 40, 0.0f);
    double phase = 0;
    for (std::size_t i = 0; i < speech.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double pitch = 150.0 + 40.0 * std::sin(2 * M_PI * 0.7 * t) + 15.0 * std::sin(2 * M_PI * 3.1 * t);
      phase += 2 * M_PI * pitch / kRate;
      const double syllable = std::max(0.0, std::sin(2 * M_PI * 2.5 * t));  // 200 ms bursts
      double v = 0;
      for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
      speech[i] = static_cast<float>(0.3 * syllable * v);
    }
    EXPECT_TRUE(Decode(speech, kRate).empty());
  }
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 40);
  const auto carrier_then = [&](double seconds, const RadiofaxOptions& o) {
    ToneSynth s(kRate);
    s.Tone(675.0, seconds);
    std::vector<float> audio = s.Samples();
    const std::vector<float> more = RadiofaxSignal(chart, o, kRate);
    audio.insert(audio.end(), more.begin(), more.end());
    return audio;
  };
  {
    SCOPED_TRACE("carrier for 5 s, then a chart without start or phasing");
    RadiofaxOptions o;
    o.start_seconds = 0;
    o.phasing_lines = 0;
    EXPECT_TRUE(Decode(carrier_then(5.0, o), kRate).empty());
  }
  {
    SCOPED_TRACE("carrier for 20 s, then phasing");
    RadiofaxOptions o;
    o.start_seconds = 0;
    o.black_after_seconds = 1.0;
    const auto pictures = Decode(carrier_then(20.0, o), kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].start.ioc, 576);
    EXPECT_NEAR(pictures[0].start.start_s, 20.0 + RadiofaxStartSeconds(o), 0.2);
  }
  {
    SCOPED_TRACE("hum at 450 Hz through a chart that fades out");
    RadiofaxOptions o;
    o.black_after_seconds = 1.0;
    std::vector<float> audio = RadiofaxSignal(chart, o, kRate);
    const std::size_t fade = static_cast<std::size_t>((RadiofaxChartSeconds(o) + 5.0) * kRate);
    std::fill(audio.begin() + static_cast<long>(fade), audio.begin() + static_cast<long>(fade + 2 * kRate), 0.0f);
    AddCarrier(audio, kRate, kPower, 450.0, -20.0);
    const auto pictures = Decode(audio, kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
  }
}

// The clock reported is the one the chart's rows were sampled with: 20 lines of something
// slanting another way after the chart (a sender that does not stop, its next transmission) pull
// the refinement at the end but are not the chart.
TEST(RadiofaxClock, ReportedAsAppliedToTheChart) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(576), 60);
  RadiofaxOptions o;
  o.stop_seconds = 0;
  o.black_after_seconds = 0;
  o.trailing_seconds = 0;
  std::vector<float> audio = WithClockError(RadiofaxSignal(chart, o, kRate), -90);
  RadiofaxOptions rows_only = o;
  rows_only.lead_in_seconds = rows_only.start_seconds = 0;
  rows_only.phasing_lines = 0;
  const std::vector<float> more = WithClockError(RadiofaxSignal(RadiofaxTestChart(RadiofaxWidth(576), 20), rows_only, kRate), 1500);
  audio.insert(audio.end(), more.begin(), more.end());
  const auto pictures = Decode(audio, kRate);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_NEAR(pictures[0].end.lines, 80, 1);
  EXPECT_NEAR(pictures[0].end.clock_ppm, -90, 3);
  EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.98);
}

// A receiver tuned off by up to 100 Hz: the error is measured over the phasing and taken out.
TEST(RadiofaxTuning, ErrorMeasuredAndCorrected) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(288), 30);
  RadiofaxOptions o;
  o.ioc = 288;
  o.black_after_seconds = 1;
  const std::vector<float> clean = RadiofaxSignal(chart, o, kRate);
  for (double hz : {-100.0, 70.0}) {
    SCOPED_TRACE(hz);
    const auto pictures = Decode(Shifted(clean, kRate, hz), kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NEAR(pictures[0].end.offset_hz, hz, 5);
    EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.97);  // 0.978 at -100 Hz, 0.99 in tune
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

// At 5 dB, where few phasing pulses come through and the chart's line rate is judged from the
// picture: 120 lines a minute, not 60 (whose lines, twice as long, average more noise away).
TEST(RadiofaxWithoutSignals, LineRateFoundAtFiveDb) {
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(288), 40);
  for (const bool signals : {true, false}) {
    SCOPED_TRACE(signals ? "start, phasing and stop" : "forced, no signals");
    RadiofaxOptions o;
    o.ioc = 288;
    o.black_after_seconds = 2.0;
    if (!signals) o.start_seconds = o.phasing_lines = o.stop_seconds = 0;
    std::vector<float> audio = RadiofaxSignal(chart, o, kRate);
    AddWhiteNoise(audio, kRate, 5, 9);
    FaxOptions f;
    if (!signals) f.forced_mode = "wefax";
    f.ioc = 288;
    const auto pictures = Decode(audio, kRate, f);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].start.lpm, 120);
    if (!signals) continue;  // the line start from the dead sector is beyond this noise
    EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
    EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.9);  // 0.93
  }
}

// At 5 dB most phasing pulses break up in 1-ms video: measured that noisy over its first second,
// the phasing is looked for on smoother video, and the chart starts where it does.
TEST(RadiofaxNoise, PhasingFoundAtFiveDb) {
  for (int ioc : {576, 288}) {
    const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(ioc), 40);
    RadiofaxOptions o;
    o.ioc = ioc;
    o.black_after_seconds = 2.0;
    const std::vector<float> clean = RadiofaxSignal(chart, o, kRate);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE("IOC " + std::to_string(ioc) + ", noise " + std::to_string(seed));
      std::vector<float> audio = clean;
      AddWhiteNoise(audio, kRate, 5, seed);
      const auto pictures = Decode(audio, kRate);
      ASSERT_EQ(pictures.size(), 1u);
      EXPECT_EQ(pictures[0].start.lpm, 120);
      EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
      EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.75);  // 0.78 to 0.92 (0.32 where the phasing was missed)
    }
  }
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

// Charts one after the other in one recording, the second at another IOC and line rate; and the
// station's own weather-fax test signal (60 phasing lines, 512 picture pixels a line).
TEST(RadiofaxSequence, ChartsOneAfterTheOther) {
  const GreyChart first = RadiofaxTestChart(RadiofaxWidth(576), 20), second = RadiofaxTestChart(RadiofaxWidth(288), 20, 240);
  RadiofaxOptions a, b;
  a.black_after_seconds = 3;
  b.ioc = 288;
  b.lpm = 240;
  b.black_after_seconds = 1;
  std::vector<float> audio = RadiofaxSignal(first, a, kRate);
  const std::vector<float> more = RadiofaxSignal(second, b, kRate);
  audio.insert(audio.end(), more.begin(), more.end());
  const auto pictures = Decode(audio, kRate);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].start.ioc, 576);
  EXPECT_EQ(pictures[0].start.lpm, 120);
  EXPECT_EQ(pictures[1].start.ioc, 288);
  EXPECT_EQ(pictures[1].start.lpm, 240);
  EXPECT_GE(ChartCorrelation(pictures[0], first), 0.98);
  EXPECT_GE(ChartCorrelation(pictures[1], second), 0.98);

  const GreyPicture card = WedgeTestCard();
  WeatherFaxOptions w;
  w.black_after_seconds = 1;
  const auto station = Decode(WeatherFaxSignal(GreyPicture(512, 40, [&](int x, int y) { return card.at(x, y); }), w).Render(kRate), kRate);
  ASSERT_EQ(station.size(), 1u);
  EXPECT_EQ(station[0].start.lpm, 120);
  EXPECT_NEAR(station[0].end.lines, 40, 1);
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
    SCOPED_TRACE("phasing alone, cut short by a start signal and a whole chart");
    RadiofaxOptions o;
    o.start_seconds = o.stop_seconds = o.black_after_seconds = 0;
    o.phasing_lines = 12;
    std::vector<float> audio = RadiofaxSignal(RadiofaxTestChart(RadiofaxWidth(576), 0), o, kRate);
    const std::vector<float> chart_audio = RadiofaxSignal(chart, RadiofaxOptions{}, kRate);
    audio.insert(audio.end(), chart_audio.begin(), chart_audio.end());
    // The phasing's own chart (what followed it until the start signal), then the chart.
    const auto pictures = Decode(audio, kRate);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_TRUE(pictures[0].ended);
    EXPECT_GE(ChartCorrelation(pictures[1], chart), 0.98);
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
    SCOPED_TRACE("impossible samples in the middle of a chart: NaN, infinities, huge, clipped");
    std::vector<float> audio = RadiofaxSignal(chart, RadiofaxOptions{}, kRate);
    const std::size_t mid = static_cast<std::size_t>(RadiofaxChartSeconds(RadiofaxOptions{}) * kRate) + kRate * 3;
    for (std::size_t i = 0; i < 400; ++i) {
      audio[mid + i] = i % 4 == 0 ? std::nanf("") : i % 4 == 1 ? INFINITY : i % 4 == 2 ? -1e30f : 1.0f;
    }
    const auto pictures = Decode(audio, kRate);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
    EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.9);
    EXPECT_TRUE(std::isfinite(pictures[0].end.snr_db));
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

// The station's bench picture (single-pixel detail: a band of one-pixel lines every 8 pixels
// alternates 244 times a second, as the start signal does, but between its line syncs): one
// picture of 480 rows, not cut where that band begins.
TEST(MorvikFax, PictureAlternatingAtTheStartRateComesWhole) {
  const GreyPicture card = DetailTestCard();
  for (const bool with_start : {true, false}) {
    SCOPED_TRACE(with_start ? "start signal and phasing" : "picture lines only, forced");
    MorvikSignalOptions o;
    o.start_and_phasing = with_start;
    o.lead_in_hz = with_start ? 0.0 : kWhiteHz;
    FaxOptions f;
    if (!with_start) f.forced_mode = "morvik-fax";
    const auto pictures = Decode(MorvikSignal(card, o).Render(kRate), kRate, f);
    ASSERT_EQ(pictures.size(), 1u);
    const FaxPictureRecord& p = pictures[0];
    EXPECT_EQ(p.start.mode, "morvik-fax");
    ASSERT_EQ(p.rows.size(), 480u);
    EXPECT_EQ(p.end.lines, 480);
    // The one-pixel lines of rows 120..239 stand out within a pixel of where they were sent, in
    // every row.
    int rows_with_lines = 0;
    for (int y = 120; y < 240; ++y) {
      double phase[8] = {};
      for (int x = 0; x < 512; ++x) phase[x % 8] += p.rows[y][x] / 64.0;
      const int brightest = static_cast<int>(std::max_element(phase, phase + 8) - phase);
      rows_with_lines += (brightest <= 1 || brightest == 7) && phase[brightest] - phase[4] > 3 * 17;
    }
    EXPECT_EQ(rows_with_lines, 120);
    std::vector<std::uint8_t> got, want;  // alternating columns, rows 0..119
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 512; ++x) got.push_back(p.rows[y][x]), want.push_back(card.at(x, y));
    EXPECT_GE(Correlation(got, want), 0.9);
  }
  // Without its start signal nothing starts it automatically, however it alternates.
  MorvikSignalOptions lines_only;
  lines_only.start_and_phasing = false;
  lines_only.lead_in_hz = kWhiteHz;
  EXPECT_TRUE(Decode(MorvikSignal(card, lines_only).Render(kRate), kRate).empty());
}

// MORVIK fax through a sound card 500 ppm off and a receiver 50 Hz off: the line fit over the
// syncs follows the clock, the phasing's sync and white tones give the tuning error.
TEST(MorvikFax, ClockAndTuningErrorsCorrected) {
  const GreyPicture card = WedgeTestCard();
  MorvikSignalOptions o;
  o.tones = GreyTones::kNominal;
  const std::vector<float> audio = Shifted(WithClockError(MorvikSignal(card, o).Render(kRate), 500), kRate, 50);
  const auto pictures = Decode(audio, kRate);
  ASSERT_EQ(pictures.size(), 1u);
  const FaxPictureRecord& p = pictures[0];
  ASSERT_EQ(p.rows.size(), 480u);
  EXPECT_NEAR(p.end.clock_ppm, 500, 30);
  EXPECT_NEAR(p.end.offset_hz, 50, 5);
  double error = 0;
  long n = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x, ++n) error += std::abs(p.rows[y][x] / 17.0 - card.at(x, y));
  EXPECT_LT(error / n, 0.3);
}

}  // namespace
}  // namespace morvik::test

namespace morvik::test {
namespace {

// Round trip: a picture file loaded into the station and sent (T) into a WAV file, decoded.
TEST(MorvikFax, StationSendingDecodedAtFullResolution) {
  TempDir dir;
  const GreyPicture card = WedgeTestCard();
  WriteBytes("card.480", FaxPictureFileBytes(card));
  const RunResult r = RunMorvik({"--headless", "--tx", "out.wav", "--keys", "Lcard{enter}T"});
  ASSERT_EQ(r.status, 0) << r.output;
  int rate = 0;
  const std::vector<float> audio = ReadAudio("out.wav", rate);
  const auto pictures = Decode(audio, rate);
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(pictures[0].rows.size(), 480u);
  double error = 0;
  long n = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x, ++n) error += std::abs(pictures[0].rows[y][x] / 17.0 - card.at(x, y));
  std::printf("station-sent MORVIK fax decoded: mean error %.3f grey steps of 15\n", error / n);
  EXPECT_LT(error / n, 0.2);
}

}  // namespace
}  // namespace morvik::test

#ifdef MORVIK_ENCODE_BINARY
namespace morvik::test {
namespace {

// Round trip: the test chart through morvik-encode (from the same mode table), decoded.
TEST(RadiofaxRoundTrip, ThroughTheEncoder) {
  TempDir dir;
  const GreyChart chart = RadiofaxTestChart(RadiofaxWidth(288), 30);
  RgbImage png(chart.width, chart.height);
  for (int y = 0; y < chart.height; ++y)
    for (int x = 0; x < chart.width; ++x) std::fill_n(png.At(x, y), 3, chart.at(x, y));
  ASSERT_TRUE(WritePngImage("chart.png", png));
  const RunResult r = RunProgram(MORVIK_ENCODE_BINARY,
                                 {"--mode", "wefax", "--ioc", "288", "--lpm", "120", "--rate", "11025", "chart.png", "chart.wav"});
  ASSERT_EQ(r.status, 0) << r.output;
  int rate = 0;
  const std::vector<float> audio = ReadAudio("chart.wav", rate);
  const auto pictures = Decode(audio, rate);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].start.ioc, 288);
  EXPECT_EQ(pictures[0].start.lpm, 120);
  EXPECT_NEAR(pictures[0].end.lines, chart.height, 1);
  EXPECT_GE(ChartCorrelation(pictures[0], chart), 0.98);
}

}  // namespace
}  // namespace morvik::test
#endif
