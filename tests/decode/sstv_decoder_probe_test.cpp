#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include "support/channel.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
TEST(SstvProbe, DISABLED_Conditions) {
  const char* only = std::getenv("PROBE_MODE");
  struct C { const char* name; double snr, ppm, hz; };
  const C conds[] = {{"clean",0,0,0},{"20dB",20,0,0},{"10dB",10,0,0},{"5dB",5,0,0},{"+0.5%",0,5000,0},{"-0.5%",0,-5000,0},{"+100Hz",0,0,100},{"-100Hz",0,0,-100}};
  for (const auto& info : ColourModes()) {
    if (only && std::string(only) != info.name) continue;
    const RgbImage card = PatchCard(info.width, info.height);
    ColourSignalOptions o; o.sample_rate = 11025;
    const auto sig = MakeColourSignal(info.mode, card, o);
    std::printf("%-10s", info.name);
    for (const C& c : conds) {
      std::vector<float> x = sig.samples;
      if (c.ppm) x = WithClockError(x, c.ppm);
      if (c.hz) x = Shifted(x, o.sample_rate, c.hz);
      if (c.snr) AddWhiteNoise(x, o.sample_rate, c.snr, 7);
      const auto pics = DecodeSstv(x, o.sample_rate);
      if (pics.size() != 1 || pics[0].start.mode != info.name) { std::printf(" %s:n=%zu%s", c.name, pics.size(), pics.empty() ? "" : pics[0].start.mode.c_str()); continue; }
      std::printf(" %s:%.2f", c.name, PatchError(card, pics[0], 6, 3));
      if (c.ppm || c.hz || c.snr) std::printf("(%.0f/%.0f/%.0f)", pics[0].end.clock_ppm, pics[0].end.offset_hz, pics[0].end.snr_db);
    }
    std::printf("\n");
  }
}
}
