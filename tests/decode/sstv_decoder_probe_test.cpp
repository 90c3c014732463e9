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
namespace morvik::test {
TEST(SstvProbe, DISABLED_One) {
  const auto mode = *ColourModeNamed(std::getenv("PROBE_MODE"));
  const double snr = std::atof(std::getenv("PROBE_SNR"));
  const auto& info = ColourModeOf(mode);
  const RgbImage card = PatchCard(info.width, info.height);
  ColourSignalOptions o; o.sample_rate = 11025;
  const auto sig = MakeColourSignal(mode, card, o);
  std::vector<float> x = sig.samples;
  if (snr) AddWhiteNoise(x, o.sample_rate, snr, 7);
  const auto pics = DecodeSstv(x, o.sample_rate);
  std::printf("sent: vis %.3f..%.3f pic %.3f end %.3f\n", sig.vis_start, sig.vis_end, sig.picture_start, sig.end);
  for (const auto& p : pics) {
    int nf = 0; for (auto f : p.final_rows) nf += f;
    std::printf("%s vis %d start %.3f end %.3f lines %d finalrows %d err %.2f ppm %.0f off %.1f snr %.1f\n", p.start.mode.c_str(), p.start.vis, p.start.start_s, p.end.end_s, p.end.lines, nf, PatchError(card, p, 6, 3), p.end.clock_ppm, p.end.offset_hz, p.end.snr_db);
  }
}
}
