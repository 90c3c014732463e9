// Every seed of every fuzz target, and every input a fuzzer once found a fault with (kept under
// tests/reliability/regressions/<target>/), run through its reader again.
#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/fuzz_inputs.h"
#include "support/test_rig.h"

namespace morvik::fuzz {
// Test names and messages show the target's name.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace morvik::fuzz

namespace morvik {
namespace {

namespace fs = std::filesystem;

void RunInput(const fuzz::Target& target, const std::vector<std::uint8_t>& input, const std::string& label) {
  test::TempDir dir;
  try {
    target.run(input.data(), input.size());
  } catch (const fuzz::BrokenPromise& e) {
    ADD_FAILURE() << target.name << " " << label << ": " << e.what();
  }
}

class FuzzInputs : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzInputs, SeedsAndKeptFaultsRunClean) {
  const auto seeds = fuzz::SeedInputs(GetParam().name);
  ASSERT_FALSE(seeds.empty());
  for (std::size_t i = 0; i < seeds.size(); ++i) RunInput(GetParam(), seeds[i], "seed " + std::to_string(i));
  const fs::path kept = fs::path(MORVIK_SOURCE_DIR) / "tests/reliability/regressions" / GetParam().name;
  if (fs::exists(kept))
    for (const auto& entry : fs::directory_iterator(kept))
      RunInput(GetParam(), test::ReadBytes(entry.path()), entry.path().filename().string());
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzInputs, ::testing::ValuesIn(fuzz::Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
