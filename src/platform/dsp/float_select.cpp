#include "platform/dsp/float_select.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace morvik {

float KthSmallest(std::vector<float>& values, std::size_t k) {
  constexpr std::uint32_t kInfinity = 0x7f800000u;  // above it: NaN; the sign bit: negative or -0
  // Under this many, nth_element is the quicker (the three passes' counts cost more than it saves).
  constexpr std::size_t kLeastForDigits = 2048;
  if (values.size() < kLeastForDigits) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
  }
  thread_local std::vector<std::uint32_t> bits;
  bits.resize(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
  std::uint32_t outside = 0;
  for (const std::uint32_t b : bits) outside |= static_cast<std::uint32_t>(b > kInfinity);
  if (outside) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
  }
  // The digits from the top: bits 31..21, 20..10, 9..0. Each pass counts the values that share the
  // digits found so far by their next digit, and takes the digit whose count holds the k-th.
  std::uint32_t prefix = 0, known = 0;
  std::array<std::uint32_t, 2048> count;
  for (const int shift : {21, 10, 0}) {
    const std::uint32_t digit_mask = shift == 0 ? 0x3ffu : 0x7ffu;
    count.fill(0);
    for (const std::uint32_t b : bits) count[(b >> shift) & digit_mask] += static_cast<std::uint32_t>((b & known) == prefix);
    std::uint32_t d = 0;
    while (k >= count[d]) k -= count[d++];
    prefix |= d << shift;
    known |= digit_mask << shift;
  }
  float out;
  std::memcpy(&out, &prefix, sizeof out);
  return out;
}

}  // namespace morvik
