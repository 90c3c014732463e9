#pragma once
// Selection of the k-th smallest of many floats, for medians taken often over long stretches.
#include <cstddef>
#include <vector>

namespace morvik {

// The k-th smallest (from 0; k < values.size()) of `values`: the value std::nth_element puts at
// k. Of thousands of values, all non-negative (+0 to +infinity; no NaN, no -0), it is found by
// the values' bit patterns, which order as the values do, eleven bits at a time (three passes, no
// comparison a value to mispredict); of fewer, or any other, by nth_element itself. `values` may
// be reordered.
float KthSmallest(std::vector<float>& values, std::size_t k);

}  // namespace morvik
