/*
 * Checks the two steps that turn a capture's palette into a ranking: PaletteIntensities picks one
 * byte per entry out of the palette bytes, and RankPalette gives the brightest entry 15 and each
 * dimmer intensity one less. Expected maps are built beside their inputs, then compared whole.
 */
#include <gtest/gtest.h>

#include "convert/capture_to_fax.h"

namespace morvik {
namespace {

using Intensities = std::array<std::uint8_t, kCaptureColours>;

TEST(PaletteRanking, BrightestFirstDuplicatesAndOutOfRangeGetZero) {
  Intensities steps{}, two_bright{}, eight{}, above{}, all_same{}, reversed{};
  PaletteRanking identity{}, eight_map{}, above_map{}, all_same_map{}, reversed_map{};
  for (int k = 0; k < 16; ++k) {
    steps[k] = static_cast<std::uint8_t>(4 * k);
    identity[k] = static_cast<std::uint8_t>(k);
    reversed[k] = static_cast<std::uint8_t>(63 - k);
    reversed_map[k] = static_cast<std::uint8_t>(15 - k);
    eight[k] = static_cast<std::uint8_t>(8 * (k / 2));  // pairs: 0,0,8,8,...,56,56
    all_same[k] = 30;
  }
  two_bright[3] = two_bright[9] = 63;
  PaletteRanking two_bright_map{};
  // Entries 3 and 9 tie at 63: the higher-numbered one takes rank 15 and the other stays at 0.
  two_bright_map[9] = 15;
  two_bright_map[15] = 14;  // the highest-numbered entry of intensity 0
  // Eight distinct intensities: the odd (higher-numbered) entry of each pair gets 15..8.
  for (int k = 1; k < 16; k += 2) eight_map[k] = static_cast<std::uint8_t>(8 + k / 2);
  above = steps;
  above[15] = 64;
  above[14] = 200;
  above_map = identity;
  above_map[15] = above_map[14] = 0;
  // With 14 and 15 out of range, entry 13 (intensity 52) is the brightest and gets 15, so the
  // ranks move up by two and entry 0 gets 2.
  for (int k = 0; k < 14; ++k) above_map[k] = static_cast<std::uint8_t>(k + 2);
  all_same_map[15] = 15;

  const struct {
    const char* name;
    Intensities p;
    PaletteRanking map;
  } cases[] = {{"steps of 4", steps, identity},        {"two at 63", two_bright, two_bright_map},
               {"eight pairs", eight, eight_map},      {"above 63", above, above_map},
               {"all equal", all_same, all_same_map},  {"63 down to 48", reversed, reversed_map}};
  for (const auto& c : cases) EXPECT_EQ(RankPalette(c.p), c.map) << c.name;
}

TEST(PaletteRanking, IntensitiesAreEveryThirdByteFromSeven) {
  std::uint8_t file[kCapturePaletteBytes] = {};
  for (int k = 0; k < 16; ++k) {
    // Each entry gets its own value, 1 to 16, so a wrong offset or stride shows; entry 15 is read
    // at 52.
    file[7 + 3 * k] = static_cast<std::uint8_t>(k + 1);
    file[8 + 3 * k] = file[9 + 3 * k] = 99;  // the entry's other two bytes are not used
  }
  const auto p = PaletteIntensities(file);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(p[k], k + 1);
}

}  // namespace
}  // namespace morvik
