// Reads a recording through libsndfile and nothing else, in blocks of 4096 frames of float as
// morvik-decode reads it: the floor of what decoding it can cost. Usage: read_recording FILE
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_recording FILE\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "read_recording: %s\n", sf_strerror(nullptr));
    return 1;
  }
  constexpr sf_count_t kBlockFrames = 4096;
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames * info.channels));
  double sum = 0;  // used, so that the reading is not left out
  sf_count_t frames = 0;
  for (sf_count_t n; (n = sf_readf_float(f, block.data(), kBlockFrames)) > 0;) {
    frames += n;
    sum += block[0];
  }
  sf_close(f);
  std::printf("%lld frames (%g)\n", static_cast<long long>(frames), sum);
  return 0;
}
