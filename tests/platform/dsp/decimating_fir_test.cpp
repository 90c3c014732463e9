#include "platform/dsp/decimating_fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace morvik {
namespace {

// Decimated outputs are the direct convolution at every decimation-th input, for each set of
// taps, whatever the blocks: every kernel (one, two, four and any other number of sets; one or
// two outputs at a time) and lengths that end on a whole and on a half pass of eight lanes.
TEST(DecimatingFir, IsTheConvolutionAtItsOutputs) {
  struct Case {
    std::size_t sets, length;
    int decimation;
  };
  const Case cases[] = {{1, 13, 3}, {1, 17, 2}, {2, 13, 3}, {2, 17, 1}, {3, 13, 3}, {3, 21, 4}, {4, 13, 3}, {4, 18, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sets << " sets of " << c.length << " taps, every " << c.decimation);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::vector<float>> taps(c.sets, std::vector<float>(c.length));
    for (auto& set : taps)
      for (float& v : set) v = u(random);
    std::vector<float> x(1000);
    for (float& v : x) v = u(random);
    DecimatingFir fir(taps, c.decimation);
    std::vector<float> out;
    for (std::size_t at = 0; at < x.size();) {
      const std::size_t n = std::min<std::size_t>(1 + random() % 40, x.size() - at);
      fir.Process(x.data() + at, n, out);
      at += n;
    }
    const std::size_t d = static_cast<std::size_t>(c.decimation), outputs = x.size() / d;
    ASSERT_EQ(out.size(), outputs * c.sets);
    for (std::size_t k = 0; k < outputs; ++k)
      for (std::size_t s = 0; s < c.sets; ++s) {
        const std::size_t n = d * k + d - 1;  // the input that completes output k
        double want = 0.0;
        for (std::size_t i = 0; i < c.length && i <= n; ++i) want += taps[s][i] * x[n - i];
        ASSERT_NEAR(out[k * c.sets + s], want, 1e-4) << "output " << k << " set " << s;
      }
  }
}

}  // namespace
}  // namespace morvik
