// Writes the band resampler's window table as C++ (every weight exact, in hexadecimal).
//   make_resampler_window OUT.cpp
#include <cstdio>

#include "decode/band_resampler_window.h"

// Writes one phase after another, so weight k of phase p lands at index p * kBandResamplerTaps +
// k, the order a reader of the flat array must use.
int main(int argc, char** argv) {
  using namespace morvik::decode;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_resampler_window OUT.cpp\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Made by tools/make_resampler_window.cpp.\n#include \"decode/band_resampler_window.h\"\n\n");
  std::fprintf(f, "namespace morvik::decode {\n\nconst float kBandResamplerWindow[kBandResamplerPhases * kBandResamplerTaps] = {\n");
  for (int p = 0; p < kBandResamplerPhases; ++p) {
    // %a prints the binary value with no decimal rounding; the trailing f makes it a float
    // literal.
    for (int k = 0; k < kBandResamplerTaps; ++k) std::fprintf(f, "%s%af", k ? ", " : "    ", static_cast<double>(ComputeBandResamplerWindow(p, k)));
    std::fprintf(f, ",\n");
  }
  std::fprintf(f, "};\n\n}  // namespace morvik::decode\n");
  // Buffered output may fail only when flushed here, so a full disk still gives exit code 1.
  return std::fclose(f) == 0 ? 0 : 1;
}
