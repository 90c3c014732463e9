#include "modes/sstv_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace morvik::modes {
namespace {

TEST(SstvModes, NamesAsListedAndFoundByNameAndVis) {
  const char* names[] = {"robot12", "robot24", "robot36", "robot72", "robotbw8", "robotbw12", "robotbw24",
                         "robotbw36", "scottie1", "scottie2", "scottiedx", "martin1", "martin2", "pd50",
                         "pd90", "pd120", "pd160", "pd180", "pd240", "pd290", "sc2-180", "p3", "p5", "p7",
                         "avt94", "mp73", "mp115", "mp140", "mp175", "mr73", "mr90", "mr115", "mr140", "mr175",
                         "ml180", "ml240", "ml280", "ml320", "mp73-n", "mp110-n", "mp140-n", "mc110-n", "mc140-n",
                         "mc180-n"};
  ASSERT_EQ(AllSstvModes().size(), std::size(names));
  std::set<int> codes;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const SstvMode& m = AllSstvModes()[i];
    EXPECT_EQ(m.name, names[i]);
    EXPECT_EQ(FindSstvMode(names[i]), &m);
    EXPECT_EQ(FindSstvModeByVis(m.vis), &m) << names[i];
    EXPECT_TRUE(codes.insert(m.vis).second) << "VIS code used twice: " << m.vis;
  }
  EXPECT_EQ(FindSstvMode("Robot36"), FindSstvMode("robot36"));
  EXPECT_EQ(FindSstvMode("MP73-N"), FindSstvMode("mp73-n"));
  EXPECT_EQ(FindSstvMode("robot37"), nullptr);
  EXPECT_EQ(FindSstvMode("robot3"), nullptr);
  EXPECT_EQ(FindSstvModeByVis(127), nullptr);
  EXPECT_EQ(FindSstvModeByVis(-1), nullptr);
}

// Sent bytes as the widely used senders store them, Robot B/W 12 with its odd parity.
TEST(SstvModes, VisBytesCarryTheParityBit) {
  const std::pair<const char*, int> cases[] = {{"robot36", 0x88}, {"martin1", 0xAC}, {"martin2", 0x28},
                                               {"scottie2", 0xB8}, {"robotbw12", 0x86}, {"pd160", 0xE2},
                                               {"p7", 0xF3}, {"sc2-180", 0xB7}};
  for (auto [name, byte] : cases) EXPECT_EQ(VisByte(*FindSstvMode(name)), byte) << name;
}

// The 16-bit codes keep their marking low byte; the narrow modes' header is its four symbols
// (the 24-bit figure another widely used program stores for MP73-N).
TEST(SstvModes, ExtendedAndNarrowCodes) {
  const std::tuple<const char*, int, VisForm> cases[] = {
      {"mp73", 0x2523, VisForm::kSixteen},   {"mr175", 0x4C23, VisForm::kSixteen},
      {"ml320", 0x8A23, VisForm::kSixteen},  {"mp73-n", 0x5C256D, VisForm::kNarrow},
      {"mc180-n", NarrowVis(0x16), VisForm::kNarrow}, {"robot36", 8, VisForm::kSeven}};
  for (auto [name, code, form] : cases) {
    const SstvMode& m = *FindSstvMode(name);
    EXPECT_EQ(VisByte(m), form == VisForm::kSeven ? 0x88 : code) << name;
    EXPECT_EQ(FormOfVis(m.vis), form) << name;
  }
  // Line periods as the senders give them.
  EXPECT_NEAR(FindSstvMode("mr73")->line_ms, 286.3, 1e-9);
  EXPECT_NEAR(FindSstvMode("ml180")->line_ms, 363.3, 1e-9);
  EXPECT_NEAR(FindSstvMode("mp110-n")->line_ms, 858.0, 1e-9);
  EXPECT_NEAR(FindSstvMode("mc140-n")->line_ms, 548.5, 1e-9);
}

// Every line's segments follow each other without gaps and add up to the line period; each
// picture row gets every component its colour space needs.
TEST(SstvModes, SegmentsFillTheLineAndCarryEveryComponent) {
  std::vector<const SstvMode*> all;
  for (const SstvMode& m : AllSstvModes()) all.push_back(&m);
  for (const SstvVariant& v : StationVariants()) all.push_back(&v.mode);
  for (const SstvMode* mode : all) {
    const SstvMode& m = *mode;
    for (int line = 0; line < 2; ++line) {
      const auto segs = LineSegments(m, line);
      ASSERT_FALSE(segs.empty()) << m.name;
      double t = segs.front().start_ms, total = 0;
      EXPECT_NEAR(t, -SyncOffsetMs(m), 1e-9) << m.name;
      std::set<std::pair<int, int>> parts;
      for (const LineSegment& s : segs) {
        EXPECT_NEAR(s.start_ms, t, 1e-9) << m.name;
        t += s.length_ms;
        total += s.length_ms;
        if (IsScan(s.what)) parts.insert({s.row, static_cast<int>(s.what)});
      }
      EXPECT_NEAR(total, m.line_ms, 1e-6) << m.name;
      if (m.colour == ColourSpace::kRgb) EXPECT_EQ(parts.size(), 3u) << m.name;
      if (m.colour == ColourSpace::kGrey) EXPECT_EQ(parts.size(), 1u) << m.name;
    }
    EXPECT_EQ(LinesOf(m) * m.rows_per_line, m.height_px) << m.name;
  }
}

// The decoder's sync search keeps one bit a mode for each family of syncs (1200 Hz: the wide modes
// and the station's variants; 1900 Hz: the narrow ones): at most 64 in each.
TEST(SstvModes, EachSyncFamilyFitsTheSearch) {
  int wide = 0, narrow = 0;
  for (const SstvMode& m : AllSstvModes())
    if (m.sync_ms > 0) ++(m.sync_hz == kSyncHz ? wide : narrow);
  for (const SstvVariant& v : StationVariants())
    if (v.mode.sync_ms > 0) ++wide;
  EXPECT_LE(wide, 64);
  EXPECT_LE(narrow, 64);
}

// The station's variants keep the size and colour of the mode they are reported as.
TEST(SstvModes, StationVariantsVaryATableMode) {
  for (const SstvVariant& v : StationVariants()) {
    const SstvMode* table = FindSstvMode(v.mode.name);
    ASSERT_NE(table, nullptr) << v.mode.name;
    EXPECT_NE(table, &v.mode);
    EXPECT_EQ(v.mode.width_px, table->width_px) << v.mode.name;
    EXPECT_EQ(v.mode.height_px, table->height_px) << v.mode.name;
    EXPECT_EQ(v.mode.colour, table->colour) << v.mode.name;
    EXPECT_EQ(v.mode.layout, table->layout) << v.mode.name;
    // One found after a header uses another mode's code; the others keep their own.
    if (v.found == VariantFound::kAfterHeader) EXPECT_NE(v.mode.vis, table->vis) << v.mode.name;
    else EXPECT_EQ(v.mode.vis, table->vis) << v.mode.name;
  }
}

TEST(SstvModes, StudioLevelColourRoundTrips) {
  const Rgb cases[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {30, 140, 220}};
  for (const Rgb& c : cases) {
    const Rgb back = YccToRgb(RgbToYcc(c));
    EXPECT_NEAR(back.r, c.r, 0.05);
    EXPECT_NEAR(back.g, c.g, 0.05);
    EXPECT_NEAR(back.b, c.b, 0.05);
  }
  // The round trip alone would also pass with full-range levels, so the ends of the studio range
  // are pinned here.
  EXPECT_NEAR(RgbToYcc({255, 255, 255}).y, 235.0, 0.1);
  EXPECT_NEAR(RgbToYcc({0, 0, 0}).y, 16.0, 0.1);
}

}  // namespace
}  // namespace morvik::modes
