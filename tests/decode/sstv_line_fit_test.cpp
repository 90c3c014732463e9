// The SSTV line fit and mode search on sync pulses made to order: the fit recovers a line's period
// and phase from jittered syncs with some lost and some false, within stated errors; the search
// names the mode from syncs alone against every mode with the same or a related line period.
#include "decode/sstv_line_fit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/sstv_mode_search.h"
#include "decode/sstv_units.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {
namespace {

TEST(SstvLineFit, PeriodAndPhaseFromJitteredSyncs) {
  struct Case {
    double line_ms, clock_ppm, jitter_ms, lost, outliers;
    double period_ppm, phase_ms;  // the errors allowed
  };
  const Case cases[] = {{150.0, 0, 0.1, 0.0, 0.0, 20, 0.05},     {446.446, 5000, 0.3, 0.2, 0.0, 30, 0.15},
                        {508.48, -8000, 0.5, 0.3, 0.1, 60, 0.3}, {66.897, 2000, 0.5, 0.5, 0.2, 150, 0.4},
                        {1050.3, -3000, 1.0, 0.3, 0.2, 60, 0.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line_ms) + " ms, " + std::to_string(c.clock_ppm) + " ppm");
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0.0, SamplesOfMs(c.jitter_ms));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double period = SamplesOfMs(c.line_ms) * (1 + c.clock_ppm * 1e-6), origin = 12345.6;
    LineFit fit(SamplesOfMs(c.line_ms), kClockSearchRange);
    for (int line = 0; line < 120; ++line) {
      if (unit(random) < c.lost) continue;
      const double off = unit(random) < c.outliers ? (unit(random) - 0.5) * period / 2 : jitter(random);
      fit.Add(line, origin + line * period + off);
    }
    EXPECT_NEAR(fit.Period() / period - 1, 0, c.period_ppm * 1e-6);
    EXPECT_NEAR(fit.Origin(), origin, SamplesOfMs(c.phase_ms));
    EXPECT_EQ(fit.LineAt(origin + 77 * period + SamplesOfMs(1)), 77);
  }
}

// Eight lines of syncs of a mode (their centres jittered, one lost, a false one between), the
// last one just in: the mode is the one sent, among modes of one period (Robot 36, B/W 36) and
// periods that are multiples of one another (Robot 12, B/W 12 and 24, Robot 24; Robot 36 and 72).
TEST(SstvModeSearch, ModeFromSyncsAloneTable) {
  std::vector<const modes::SstvMode*> all;
  for (const modes::SstvMode& m : modes::AllSstvModes())
    if (m.sync_ms > 0) all.push_back(&m);
  for (const char* name : {"robot12", "robotbw12", "robotbw24", "robot24", "robot36", "robotbw36", "robot72", "martin1",
                           "martin2", "scottie1", "scottie2", "pd50", "pd120", "pd290", "p3", "sc2-180"}) {
    SCOPED_TRACE(name);
    const modes::SstvMode& m = *modes::FindSstvMode(name);
    ModeSearch search(all);
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0.0, SamplesOfMs(0.2));
    const double period = SamplesOfMs(m.line_ms) * 1.002;  // a sound card 0.2 % fast
    std::optional<ModeMatch> match;
    for (int line = 0; line < 12; ++line) {
      const double centre = 5000 + line * period + jitter(random);
      if (line == 6) {
        search.Add({.start = centre - period / 3 - SamplesOfMs(3), .end = centre - period / 3 + SamplesOfMs(3), .hz = 1200});
        continue;  // lost, a false pulse instead
      }
      const double half = SamplesOfMs(m.sync_ms) / 2;
      search.Add({.start = centre - half, .end = centre + half, .hz = 1200});
      match = search.Match();
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->mode->name, m.name);
  }
}

}  // namespace
}  // namespace morvik::decode
