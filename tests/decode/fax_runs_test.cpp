#include "decode/fax_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvik::decode {
namespace {

// Video with one run between edges at `begin` and `end` (working samples, anywhere between
// samples), each a linear ramp `ramp` samples long from `outside` to `inside` (crossing their
// mean at the edge), a dip in its middle `dip_depth` of the way back towards `outside`.
std::vector<float> RunVideo(double begin, double end, double ramp, float outside, float inside, float dip_depth) {
  std::vector<float> v(static_cast<std::size_t>(end + 60));
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i);
    const double up = std::clamp((t - begin) / ramp + 0.5, 0.0, 1.0), down = std::clamp((t - end) / ramp + 0.5, 0.0, 1.0);
    v[i] = static_cast<float>(outside + (inside - outside) * (up - down));
  }
  const std::size_t middle = static_cast<std::size_t>((begin + end) / 2);
  for (std::size_t i = middle; i < middle + 3; ++i) v[i] -= dip_depth * (inside - outside);
  return v;
}

// A run's edges are timed where the video crosses the middle of the two levels, between samples;
// a dip that stays on its side of the leaving level does not split it; one past it does.
TEST(FaxRunFinder, EdgesBetweenSamplesAndDipsThatDoNotSplit) {
  struct Case {
    const char* what;
    bool above;
    float enter, leave, outside, inside;
    double begin, end, ramp;
    float dip;
    int runs;  // runs found
  };
  const Case cases[] = {
      {"white phasing pulse", true, 0.6f, 0.4f, 0.0f, 1.0f, 100.3, 160.8, 3.0, 0.0f, 1},
      {"pulse with a dip to 0.45", true, 0.6f, 0.4f, 0.0f, 1.0f, 50.75, 90.25, 2.0, 0.55f, 1},
      {"pulse with a dip to 0.3", true, 0.6f, 0.4f, 0.0f, 1.0f, 50.75, 90.25, 2.0, 0.7f, 2},
      {"MORVIK sync below black", false, -0.25f, -0.12f, 0.315f, -0.685f, 200.5, 261.1, 4.0, 0.0f, 1},
      {"sync with a rise to -0.2", false, -0.25f, -0.12f, 0.315f, -0.685f, 20.1, 80.6, 3.0, 0.485f, 1},
      {"sync with a rise to 0", false, -0.25f, -0.12f, 0.315f, -0.685f, 20.1, 80.6, 3.0, 0.685f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> v = RunVideo(c.begin, c.end, c.ramp, c.outside, c.inside, c.dip);
    FaxRunFinder finder(c.above, c.enter, c.leave);
    std::vector<FaxRun> runs;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (finder.Take(v[i], static_cast<double>(i))) runs.push_back(finder.Run());
    ASSERT_EQ(static_cast<int>(runs.size()), c.runs);
    EXPECT_NEAR(runs.front().begin, c.begin, 1e-4);
    EXPECT_NEAR(runs.back().end, c.end, 1e-4);
  }
}

}  // namespace
}  // namespace morvik::decode
