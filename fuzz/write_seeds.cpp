// Writes the seed inputs of every fuzz target into DIR/<target>/seed-N and prints one line per
// target: its name and the longest input worth trying.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reliability/fuzz_inputs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  for (const auto& target : morvik::fuzz::Targets()) {
    const fs::path dir = fs::path(argv[1]) / target.name;
    fs::create_directories(dir);
    const auto seeds = morvik::fuzz::SeedInputs(target.name);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
    std::printf("%s %zu\n", target.name, target.max_len);
  }
  return 0;
}
