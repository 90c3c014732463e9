// The sync detector on the band of a generated Martin 1 picture through the real front end: clean,
// every sync found where it was sent and nothing else; through flutter, most syncs found and few
// pulses at black or white (a noise correction that takes fading for noise drags a picture's
// tones down into false syncs).
#include "decode/sstv_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decode/front_end.h"
#include "decode/sample_store.h"
#include "decode/sstv_units.h"
#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;

std::vector<decode::SyncPulse> Pulses(const std::vector<float>& audio) {
  decode::FrontEnd fe(kRate, 9);
  decode::SampleStore store;
  decode::SyncFrequency frequency(9, fe.NoiseLag());
  decode::SyncDetector detector(9);
  std::vector<decode::BandSample> band;
  fe.Process(audio.data(), audio.size(), band);
  std::vector<decode::SyncPulse> out;
  for (const auto& s : band) {
    const std::int64_t n = store.End();
    const float hz = frequency.Step(s.lag, std::norm(s.z));
    store.Push(s.z, s.lag, hz, std::norm(s.z));
    if (auto p = detector.Step(n, hz, store)) out.push_back(*p);
  }
  return out;
}

TEST(SstvSync, CleanAndThroughFlutter) {
  const decode::FrontEnd front(kRate, 9);
  const auto& info = ColourModeOf(ColourMode::kMartin1);
  ColourSignalOptions o;
  o.sample_rate = kRate, o.lines = 60, o.vis = false;
  const ColourSignal s = MakeColourSignal(ColourMode::kMartin1, PatchCard(info.width, info.height), o);
  const double delay = front.BandDelaySeconds();
  const auto found_near = [&](const std::vector<decode::SyncPulse>& pulses, double sent_s, double within_ms) {
    for (const auto& p : pulses)
      if (std::abs(p.Centre() / decode::kWorkingRateHz - delay - info.sync_seconds / 2 - sent_s) <= within_ms / 1000)
        return true;
    return false;
  };
  {
    const auto pulses = Pulses(s.samples);
    // Every sync where it was sent, to a constant the line fit absorbs (the first, straight
    // after the lead-in's silence, aside).
    std::vector<double> offsets;
    for (std::size_t i = 1; i < s.sync_starts.size(); ++i)
      for (const auto& p : pulses) {
        const double off = p.Centre() / decode::kWorkingRateHz - delay - info.sync_seconds / 2 - s.sync_starts[i];
        if (std::abs(off) < 0.002) offsets.push_back(off);
      }
    ASSERT_EQ(offsets.size() + 1, s.sync_starts.size());
    const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_LT(*hi - *lo, 0.0001);
    EXPECT_GE(pulses.size() + 1, s.sync_starts.size());
    EXPECT_LE(pulses.size(), s.sync_starts.size());
  }
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const auto pulses = Pulses(Recorded(s.samples, kRate, RecordingConditionNamed("flutter"), seed));
    int found = 0, at_picture_tones = 0;
    for (double t : s.sync_starts) found += found_near(pulses, t, 1.0);
    for (const auto& p : pulses) at_picture_tones += p.hz > 1400;
    EXPECT_GE(found, 0.8 * static_cast<double>(s.sync_starts.size()));
    // With the front end's correction (its noise from 100 ms of a fading envelope): four times
    // as many false pulses as syncs.
    EXPECT_LE(at_picture_tones, 0.5 * static_cast<double>(s.sync_starts.size()));
  }
}

}  // namespace
}  // namespace morvik::test
