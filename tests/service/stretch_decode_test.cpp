// A recording decoded in stretches on several threads with the real decoders gives exactly the
// events of one pass: every picture start, row (preview and final, pixel for pixel), end and
// header, in the same order, once each, where pictures and a chart straddle the cuts.
#include "service/stretch_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "decode/sstv_and_fax_decoder.h"
#include "platform/audio/audio_file_source.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/long_recording.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

constexpr std::size_t kBlock = 4096;  // as a one-pass read takes it

// Every event as a line of text (rows with their pixels), both listeners into one list, as the
// channel's two outputs share its order.
struct Heard {
  std::vector<std::string> lines;
  struct To final : decode::DecodeListener {
    To(Heard& h, const char* w) : heard(h), who(w) {}
    void PictureStarted(const decode::PictureStart& s) override {
      Put() << "start " << s.mode << ' ' << s.vis << ' ' << s.width << 'x' << s.height << ' ' << s.start_s << ' '
            << s.ioc << ' ' << s.lpm;
      Take();
    }
    void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override {
      std::ostream& o = Put() << "row " << row << (final ? " final " : " preview ");
      for (const std::uint8_t p : pixels) o << static_cast<int>(p) << ',';
      Take();
    }
    void PictureEnded(const decode::PictureEnd& e) override {
      Put() << "end " << e.end_s << ' ' << e.lines << ' ' << e.clock_ppm << ' ' << e.offset_hz << ' ' << e.snr_db
            << ' ' << e.complete << ' ' << e.levels << ' ' << e.fskid;
      Take();
    }
    void HeaderHeard(const decode::HeardHeader& h) override {
      Put() << "header " << h.code << ' ' << h.start_s;
      Take();
    }
    std::ostream& Put() {
      line.str("");
      line.precision(17);
      line << who << ' ';
      return line;
    }
    void Take() { heard.lines.push_back(line.str()); }
    Heard& heard;
    const char* who;
    std::ostringstream line;
  };
  To sstv{*this, "sstv"}, fax{*this, "fax"};
  int Pictures() const {
    int n = 0;
    for (const auto& l : lines) n += l.find(" start ") != std::string::npos;
    return n;
  }
};

std::vector<std::unique_ptr<decode::StreamDecoder>> Decoders(double rate, decode::DecodeListener& sstv, decode::DecodeListener& fax) {
  std::vector<std::unique_ptr<decode::StreamDecoder>> d;
  d.push_back(decode::MakeSstvAndFaxDecoder(rate, sstv, {}, fax, {}));
  return d;
}

void OnePass(const std::string& path, Heard& heard) {
  auto source = OpenAudioFileSource(path);
  auto decoders = Decoders(source->SampleRate(), heard.sstv, heard.fax);
  std::vector<float> block(kBlock);
  while (const std::size_t n = source->Read(block.data(), block.size()))
    for (auto& d : decoders) d->Feed(block.data(), n);
  for (auto& d : decoders) d->Finish();
}

struct Stretched {
  std::optional<service::StretchOutcome> outcome;
  service::StretchPlan plan;
};

Stretched InStretches(const std::string& path, const service::StretchSettings& settings, Heard& heard) {
  auto probe = OpenAudioFileSource(path);
  Stretched s;
  s.plan = service::PlanStretches(probe->Frames(), probe->SampleRate(), kBlock, settings);
  struct Quiet final : service::Reporter {
    void Line(const std::string&) override {}
    void Problem(const std::string&) override {}
  } reporter;
  const std::atomic<bool> stop{false};
  s.outcome = service::DecodeInStretches(
      s.plan, kBlock, [&] { return OpenAudioFileSource(path); },
      [rate = probe->SampleRate()](decode::DecodeListener& a, decode::DecodeListener& b) { return Decoders(rate, a, b); },
      heard.sstv, heard.fax, reporter, stop);
  return s;
}

service::StretchSettings Short(int stretches) {
  service::StretchSettings s;
  s.stretches = stretches;
  s.stretch_s = 45;
  s.lead_in_s = 25;  // over the sample store's 22 s
  s.check_every_s = 2;
  s.meet_within_s = 150;
  return s;
}

TEST(StretchDecode, EveryRateGivesTheOnePassEventsWherePicturesAndAChartStraddleTheCuts) {
  for (const int rate : {11025, 48000}) {
    SCOPED_TRACE(rate);
    TempDir dir;
    const LongRecording r = MakeLongRecording(rate);
    ASSERT_TRUE(WriteWav("long.wav", r.samples, rate));
    Heard one, split;
    OnePass("long.wav", one);
    const Stretched s = InStretches("long.wav", Short(6), split);
    ASSERT_TRUE(s.outcome);
    EXPECT_TRUE(s.outcome->complete);
    ASSERT_EQ(s.plan.Stretches(), 6);
    // The fixture cuts through transmissions, and each is found.
    int straddling = 0;
    for (const auto& span : r.spans)
      for (const std::int64_t cut : s.plan.cuts) straddling += span.begin * rate < cut && cut < span.end * rate;
    EXPECT_GE(straddling, 4);
    EXPECT_EQ(one.Pictures(), static_cast<int>(r.spans.size()));
    EXPECT_EQ(split.lines, one.lines);
    // The later stretches' events were used: their decoders met the ones before.
    int taken = 0;
    for (const std::int64_t seam : s.outcome->seams) taken += seam >= 0;
    EXPECT_GE(taken, 3);
  }
}

// A chart found by its phasing alone (no start signal) reads the noise measured since the last
// start signal, which a stretch begun partway cannot know: that stretch's events are not taken,
// and the one before reads on through it.
TEST(StretchDecode, AChartWithoutItsStartSignalIsReadThroughByTheStretchBefore) {
  const int rate = 11025;
  TempDir dir;
  std::vector<float> samples(static_cast<std::size_t>(70 * rate), 0.0f);
  const GreyPicture chart(512, 30, [](int x, int y) { return (x / 64 + y / 6) % 16; });
  WeatherFaxOptions f;
  f.lead_in_seconds = 0;
  f.start_tone_seconds = 0;
  f.phasing_lines = 30;
  const std::vector<float> fax = WeatherFaxSignal(chart, f).Render(rate);
  samples.insert(samples.end(), fax.begin(), fax.end());
  samples.resize(samples.size() + static_cast<std::size_t>(30 * rate), 0.0f);
  AddWhiteNoise(samples, rate, 20.0, 0.125, 3);
  ASSERT_TRUE(WriteWav("chart.wav", samples, rate));
  Heard one, split;
  OnePass("chart.wav", one);
  service::StretchSettings settings = Short(2);
  settings.stretch_s = 60;
  const Stretched s = InStretches("chart.wav", settings, split);
  ASSERT_TRUE(s.outcome);
  ASSERT_EQ(s.plan.Stretches(), 2);
  EXPECT_EQ(one.Pictures(), 1);
  EXPECT_EQ(split.lines, one.lines);
  EXPECT_EQ(s.outcome->seams, std::vector<std::int64_t>{-1});
}

TEST(StretchDecode, TooShortToCutIsLeftToOnePass) {
  const service::StretchPlan plan = service::PlanStretches(60 * 11025, 11025, kBlock, Short(4));
  EXPECT_EQ(plan.Stretches(), 1);
  const std::atomic<bool> stop{false};
  struct Quiet final : service::Reporter {
    void Line(const std::string&) override {}
    void Problem(const std::string&) override {}
  } reporter;
  Heard heard;
  EXPECT_FALSE(service::DecodeInStretches(plan, kBlock, [] { return std::unique_ptr<AudioSource>(); }, {}, heard.sstv,
                                          heard.fax, reporter, stop));
}

}  // namespace
}  // namespace morvik::test
