#include <gtest/gtest.h>
#include <cstdio>
#include "support/sstv_decode_check.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
TEST(SstvProbe, DISABLED_AllModes) {
  for (const auto& info : ColourModes()) {
    const RgbImage card = PatchCard(info.width, info.height);
    ColourSignalOptions o; o.sample_rate = 11025;
    const auto sig = MakeColourSignal(info.mode, card, o);
    const auto pics = DecodeSstv(sig.samples, sig.sample_rate);
    std::printf("%-10s pictures %zu", info.name, pics.size());
    for (const auto& p : pics)
      std::printf(" [%s vis %d lines %d ppm %.0f off %.1f snr %.1f err %.2f finals %d prev %d chg %d]", p.start.mode.c_str(), p.start.vis, p.end.lines,
                  p.end.clock_ppm, p.end.offset_hz, p.end.snr_db, PatchError(card, p, 6, 3), p.finals, p.previews, p.final_changed);
    std::printf("\n");
  }
}
}
