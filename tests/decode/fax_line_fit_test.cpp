#include "decode/fax_line_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace morvik::decode {
namespace {

// Line marks of a known period and phase with a sound card's clock error, jitter, lost marks and
// marks in the wrong place (noise taken for a pulse): the fit's period and phase within a stated
// error of the true ones.
TEST(FaxLineFit, PeriodAndPhaseFromJitteredMarks) {
  struct Case {
    const char* what;
    double ppm;      // clock error: the true period is nominal x (1 + ppm)
    double jitter;   // standard deviation of each mark, working samples
    double lost;     // share of marks missing
    double wrong;    // share of marks up to a third of a line off
    double fixed;    // a period given to the fit (0: fitted)
    double period_error, phase_error;  // working samples
  };
  constexpr double kNominal = 3000.0;  // 120 lines a minute at 6000 Hz
  const Case cases[] = {
      {"clean", 0, 0, 0, 0, 0, 1e-6, 1e-4},
      {"jitter of 2 samples", 0, 2, 0, 0, 0, 0.02, 1.5},
      {"+1000 ppm clock, jitter", 1000, 1, 0, 0, 0, 0.02, 1.0},
      {"-5000 ppm clock, a third lost", -5000, 1, 0.33, 0, 0, 0.02, 1.0},
      {"a tenth of the marks wrong", 200, 1, 0, 0.1, 0, 0.02, 1.0},
      {"period given", 300, 1, 0, 0, kNominal * 1.0003, 1e-9, 1.0},
      {"beyond 2 %: the mode's period kept", 30000, 0, 0, 0, 0, 1e-9, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0.0, c.jitter > 0 ? c.jitter : 1e-12);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double period = kNominal * (1 + c.ppm * 1e-6), phase = 1234.5;
    FaxLineFit fit(kNominal, 0.004 * kNominal);
    for (int k = 0; k < 300; ++k) {
      if (u(random) < c.lost) continue;
      double t = phase + k * period + (c.jitter > 0 ? jitter(random) : 0.0);
      if (u(random) < c.wrong) t += (u(random) - 0.5) * kNominal / 1.5;
      fit.Add(k, t);
      if (k % 10 == 9) fit.Solve(c.fixed);
    }
    fit.Solve(c.fixed);
    const double want_period = c.fixed > 0 ? c.fixed : std::abs(c.ppm) > 20000 ? kNominal : period;
    EXPECT_NEAR(fit.Period(), want_period, c.period_error);
    if (c.fixed == 0 && std::abs(c.ppm) <= 20000) EXPECT_NEAR(fit.Phase(), phase, c.phase_error);
    if (c.fixed > 0) EXPECT_NEAR(fit.LineStart(150), phase + 150 * period, c.phase_error);
  }
}

// Once the fit stands, a mark far from its prediction is left out and does not move it.
TEST(FaxLineFit, FarMarkLeftOutOnceTheFitStands) {
  FaxLineFit fit(3000.0, 12.0);
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(fit.Add(k, 500.0 + k * 3000.0));
  fit.Solve();
  EXPECT_FALSE(fit.Add(10, 500.0 + 10 * 3000.0 + 40.0));
  EXPECT_TRUE(fit.Add(10, 500.0 + 10 * 3000.0 + 5.0));
}

}  // namespace
}  // namespace morvik::decode
