// One front end for both decoders (as morvik-decode runs them): the same pictures, row for row
// and figure for figure, as each decoder on a front end of its own.
#include "decode/shared_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/fax_decoder.h"
#include "decode/sstv_decoder.h"
#include "support/colour_test_card.h"
#include "support/fax_signal.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
namespace {

// Every event as a line of text, rows byte for byte.
class EventLog : public decode::DecodeListener {
 public:
  void PictureStarted(const decode::PictureStart& s) override {
    lines.push_back("start " + s.mode + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
                    std::to_string(s.start_s));
  }
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override {
    // The pixels go in as raw characters, zeros included, so two equal lines mean the same row
    // number, the same final flag and the same pixels.
    lines.push_back("row " + std::to_string(row) + (final ? " final " : " ") + std::string(pixels.begin(), pixels.end()));
  }
  void PictureEnded(const decode::PictureEnd& e) override {
    char text[160];
    // Figures are compared as text with six decimals, so a smaller difference between two decoders
    // does not show.
    std::snprintf(text, sizeof text, "end %.6f lines %d clock %.6f offset %.6f snr %.6f", e.end_s, e.lines, e.clock_ppm,
                  e.offset_hz, e.snr_db);
    lines.push_back(text);
  }
  bool Saw(const std::string& prefix) const {
    // With its search start at 0, rfind can match only at the beginning of a line, so this is a
    // prefix test.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  std::vector<std::string> lines;
};

// In blocks of the size the program reads.
void FeedAll(decode::StreamDecoder& d, const std::vector<float>& audio) {
  for (std::size_t at = 0; at < audio.size(); at += decode::kSstvBlockSamples)
    d.Feed(audio.data() + at, std::min(decode::kSstvBlockSamples, audio.size() - at));
  d.Finish();
}

TEST(SharedFrontEnd, BothDecodersFindWhatEachFindsAlone) {
  constexpr int kRate = 11025;
  ColourSignalOptions so;
  so.sample_rate = kRate;
  std::vector<float> audio = MakeColourSignal(ColourMode::kRobot36, MakeColourTestCard(ColourMode::kRobot36).picture, so).samples;
  WeatherFaxOptions fo;
  fo.phasing_lines = 12;
  fo.black_after_seconds = 2;
  // Sixteen grey steps across, 32 pixels each, moving one step every four rows: pixel 100 of row 9
  // gets 3 + 2 = 5. A misplaced column or group of rows therefore changes the bytes logged.
  const auto chart = WeatherFaxSignal(GreyPicture(512, 24, [](int x, int y) { return (x / 32 + y / 4) % 16; }), fo).Render(kRate);
  // The chart follows the SSTV picture in the same stream, so each decoder also has to get past
  // the other's signal.
  audio.insert(audio.end(), chart.begin(), chart.end());

  // Declared ahead of the shared front end, so the logs outlive it and the decoders added to it.
  EventLog sstv_alone, fax_alone, sstv_shared, fax_shared;
  FeedAll(*decode::MakeSstvDecoder(kRate, sstv_alone), audio);
  FeedAll(*decode::MakeFaxDecoder(kRate, fax_alone), audio);
  decode::SharedFrontEnd shared(kRate, decode::kSstvSmoothingSamples, decode::kSstvBlockSamples);
  // Band decoders are made from the shared object's own front end, so it has to exist first, and
  // both are added before any audio is fed.
  shared.Add(decode::MakeSstvBandDecoder(shared.Front(), sstv_shared));
  shared.Add(decode::MakeFaxBandDecoder(shared.Front(), fax_shared));
  FeedAll(shared, audio);

  // Without these two checks the comparisons below would also pass on logs that are both empty.
  EXPECT_TRUE(sstv_alone.Saw("start robot36"));
  EXPECT_TRUE(fax_alone.Saw("start wefax"));
  EXPECT_EQ(sstv_shared.lines, sstv_alone.lines);
  EXPECT_EQ(fax_shared.lines, fax_alone.lines);
}

// A recording that stops at its last pixel: the end of the audio is still inside the band
// filters' delay when the stream ends, and must still complete the last line.
TEST(SharedFrontEnd, RecordingEndingAtItsLastPixelKeepsItsLastLine) {
  constexpr int kRate = 11025;
  ColourSignalOptions so;
  so.sample_rate = kRate, so.tail_seconds = 0;
  const auto sstv_audio = MakeColourSignal(ColourMode::kRobot36, MakeColourTestCard(ColourMode::kRobot36).picture, so).samples;
  WeatherFaxOptions fo;
  // With no stop tone and no black after the picture, nothing follows the last row to push it
  // through the filters; only Finish can.
  fo.phasing_lines = 12, fo.stop_tone_seconds = 0, fo.black_after_seconds = 0;
  const auto chart = WeatherFaxSignal(GreyPicture(512, 24, [](int x, int y) { return (x / 32 + y / 4) % 16; }), fo).Render(kRate);

  EventLog sstv_alone, sstv_shared, fax_shared;
  FeedAll(*decode::MakeSstvDecoder(kRate, sstv_alone), sstv_audio);
  decode::SharedFrontEnd shared(kRate, decode::kSstvSmoothingSamples, decode::kSstvBlockSamples);
  shared.Add(decode::MakeSstvBandDecoder(shared.Front(), sstv_shared));
  FeedAll(shared, sstv_audio);
  // The last event must be the end, with all 240 lines counted; the spaces in the pattern keep a
  // longer number from matching.
  EXPECT_TRUE(sstv_alone.Saw("end ") && sstv_alone.lines.back().find(" lines 240 ") != std::string::npos) << sstv_alone.lines.back();
  EXPECT_EQ(sstv_shared.lines, sstv_alone.lines);

  decode::SharedFrontEnd fax(kRate, decode::kSstvSmoothingSamples, decode::kSstvBlockSamples);
  fax.Add(decode::MakeFaxBandDecoder(fax.Front(), fax_shared));
  FeedAll(fax, chart);
  // Stops here when no end was logged, since back() below needs a list that is not empty.
  ASSERT_TRUE(fax_shared.Saw("end ")) << fax_shared.lines.size();
  EXPECT_NE(fax_shared.lines.back().find(" lines 24 "), std::string::npos) << fax_shared.lines.back();
}

TEST(SharedFrontEnd, RatesTooLowForFaxGetNoFaxDecoder) {
  // At this rate the fax maker gives null where the SSTV maker still gives a decoder, so code that
  // takes any input rate must check for null before using the fax one.
  decode::SharedFrontEnd shared(4000, decode::kSstvSmoothingSamples, decode::kSstvBlockSamples);
  EventLog log;
  EXPECT_EQ(decode::MakeFaxBandDecoder(shared.Front(), log), nullptr);
  EXPECT_NE(decode::MakeSstvBandDecoder(shared.Front(), log), nullptr);
}

}  // namespace
}  // namespace morvik::test
