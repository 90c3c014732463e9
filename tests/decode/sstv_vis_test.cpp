// The VIS header reader on the generator's headers through the real front end: the code, where
// the header begins and the tuning offset, for a header at any offset into a recording, mistuned,
// with a bit sent wrong, through flutter and under static crashes (where a bit a crash decides
// must come out right or be marked doubtful).
#include "decode/sstv_vis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decode/front_end.h"
#include "decode/sample_store.h"
#include "modes/sstv_modes.h"
#include "support/channel.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;

std::vector<decode::VisHeader> Headers(const std::vector<float>& audio) {
  decode::FrontEnd front(kRate, 9);
  decode::SampleStore store;
  decode::VisDetector vis(front.NoiseLag());
  std::vector<decode::VisHeader> out;
  std::vector<decode::BandSample> band;
  for (std::size_t at = 0; at < audio.size(); at += 4096) {
    band.clear();
    front.Process(audio.data() + at, std::min<std::size_t>(4096, audio.size() - at), band);
    for (const auto& s : band) {
      const std::int64_t n = store.End();
      store.Push(s.z, s.lag, s.hz, std::norm(s.z));
      vis.Step(n, store);
    }
    while (auto h = vis.Poll(store)) out.push_back(*h);
  }
  return out;
}

double Seconds(double position, const decode::FrontEnd& front) {
  return position / decode::kWorkingRateHz - front.BandDelaySeconds();
}

TEST(SstvVis, CodeStartAndOffsetTable) {
  const decode::FrontEnd front(kRate, 9);
  const int martin1 = modes::VisByte(*modes::FindSstvMode("martin1"));
  struct Case {
    const char* name;
    double lead_in_s, shift_hz;
    int flip_bit;
    const char* condition;  // "": none
    std::uint32_t seed;
  };
  const Case cases[] = {{"clean", 0.5, 0, -1, "", 1},          {"7.3 s in", 7.3, 0, -1, "", 1},
                        {"tuned 100 Hz high", 0.5, 100, -1, "", 1}, {"tuned 80 Hz low", 2.0, -80, -1, "", 1},
                        {"bit 3 sent wrong", 0.5, 0, 3, "", 1},  {"parity sent wrong", 0.5, 0, 7, "", 1},
                        {"10 dB", 0.5, 0, -1, "10 dB", 1},       {"flutter, seed 1", 0.5, 0, -1, "flutter", 1},
                        {"flutter, seed 2", 0.5, 0, -1, "flutter", 2}, {"flutter, seed 3", 0.5, 0, -1, "flutter", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourSignalOptions o;
    o.sample_rate = kRate, o.lead_in_seconds = c.lead_in_s, o.lines = 4, o.vis_flip_bit = c.flip_bit;
    const ColourSignal s = MakeColourSignal(ColourMode::kMartin1, RgbImage(320, 256), o);
    std::vector<float> x = s.samples;
    if (c.shift_hz != 0) x = Shifted(x, kRate, c.shift_hz);
    if (*c.condition) x = Recorded(x, kRate, RecordingConditionNamed(c.condition), c.seed);
    const auto headers = Headers(x);
    ASSERT_EQ(headers.size(), 1u);
    const decode::VisHeader& h = headers[0];
    EXPECT_EQ(h.byte, c.flip_bit >= 0 ? martin1 ^ (1 << c.flip_bit) : martin1);
    EXPECT_EQ(h.doubtful_bits, 0);
    EXPECT_NEAR(Seconds(h.start, front), s.vis_start, 0.003);
    EXPECT_NEAR(Seconds(h.end, front), s.vis_end, 0.003);
    EXPECT_NEAR(h.offset_hz, c.shift_hz, 4.0);
  }
}

// Crashes thick over the header: it is still found where it lies, and every bit is right or
// marked doubtful (so the line timing, not a crash, decides it).
TEST(SstvVis, UnderCrashesABitIsRightOrDoubtful) {
  const decode::FrontEnd front(kRate, 9);
  ColourSignalOptions o;
  o.sample_rate = kRate, o.lines = 4;
  const ColourSignal s = MakeColourSignal(ColourMode::kPd120, RgbImage(640, 496), o);
  const int sent = modes::VisByte(*modes::FindSstvMode("pd120"));
  int read = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const auto headers = Headers(Recorded(s.samples, kRate, RecordingConditionNamed("crashes over header"), seed));
    ASSERT_LE(headers.size(), 1u);
    if (headers.empty()) continue;
    ++read;
    const decode::VisHeader& h = headers[0];
    EXPECT_EQ((h.byte ^ sent) & ~h.doubtful_mask, 0) << h.byte << " doubtful " << h.doubtful_mask;
    EXPECT_NEAR(Seconds(h.start, front), s.vis_start, 0.005);
  }
  EXPECT_GE(read, 6);
}

// A fade that takes the stop bit alone: a header whose eight bits were read clearly as a mode's
// code stands without it; one whose bits name no mode does not.
TEST(SstvVis, AHeaderReadClearlyStandsWithoutItsStopBit) {
  const int martin1 = modes::VisByte(*modes::FindSstvMode("martin1"));
  for (const int code : {-1, 0x5a}) {  // the mode's own; a code no mode has
    SCOPED_TRACE(code);
    ColourSignalOptions o;
    o.sample_rate = kRate, o.lines = 4, o.vis_code = code;
    const ColourSignal s = MakeColourSignal(ColourMode::kMartin1, RgbImage(320, 256), o);
    std::vector<float> x = s.samples;
    AddDeepFade(x, kRate, s.vis_end - 0.028, 0.026, 40.0, 0.002);
    AddWhiteNoise(x, kRate, 15.0, 1);
    const auto headers = Headers(x);
    if (code >= 0) {
      EXPECT_TRUE(headers.empty());
      continue;
    }
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].byte, martin1);
    EXPECT_NEAR(Seconds(headers[0].end, decode::FrontEnd(kRate, 9)), s.vis_end, 0.003);
  }
}

// A steady carrier 10 dB under the signal, there from the recording's start (before a notch could
// have found it), while the paths fade the header: left in, it pulls the leader's frequency by
// tens of hertz and breaks its run where the leader fades. The code and the offset come out right.
TEST(SstvVis, UnderASteadyCarrierTheCodeAndOffsetAreRight) {
  const int martin1 = modes::VisByte(*modes::FindSstvMode("martin1"));
  ColourSignalOptions o;
  o.sample_rate = kRate, o.lines = 4;
  const ColourSignal s = MakeColourSignal(ColourMode::kMartin1, RgbImage(320, 256), o);
  for (const char* condition : {"carrier 800 Hz", "carrier 1100 Hz", "carrier 2100 Hz"}) {
    RecordingCondition steady = RecordingConditionNamed(condition);
    steady.paths = {};  // the carrier alone, with white noise
    const auto clean = Headers(Recorded(s.samples, kRate, steady, 1));
    ASSERT_EQ(clean.size(), 1u) << condition;
    EXPECT_EQ(clean[0].byte, martin1) << condition;
    EXPECT_NEAR(clean[0].offset_hz, 0.0, 3.0) << condition;
    int read = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      const auto headers = Headers(Recorded(s.samples, kRate, RecordingConditionNamed(condition), seed));
      ASSERT_LE(headers.size(), 1u) << condition << ", seed " << seed;
      read += headers.size() == 1 && headers[0].byte == martin1 && headers[0].doubtful_bits == 0 &&
              std::abs(headers[0].offset_hz) < 8.0;
    }
    EXPECT_GE(read, 6) << condition;
  }
}

}  // namespace
}  // namespace morvik::test
