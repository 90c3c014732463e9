#pragma once
// Weights of a demodulator's post-filter.
#include <vector>

namespace morvik {

// Post-filter weights over `length` points (rounded, at least 1), summing to 1: equal, or a
// symmetric raised cosine.
std::vector<float> WindowWeights(double length, bool hann);

}  // namespace morvik
