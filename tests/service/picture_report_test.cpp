// The report lines' JSON strings: any file name becomes a valid JSON string.
#include "service/picture_report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvik::service {
namespace {

TEST(PictureReport, JsonStringsEscapeWhatJsonForbids) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.wav", R"("plain.wav")"},
      {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
      {"tab\there\nnewline", R"("tab\u0009here\u000anewline")"},
      {"caf\xC3\xA9.wav", "\"caf\xC3\xA9.wav\""},         // UTF-8 kept
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},               // a three-byte sequence
      {"latin\xE9.wav", R"("latin\u00e9.wav")"},          // a stray byte taken as Latin-1
      {"cut\xE2\x82", R"("cut\u00e2\u0082")"},            // a sequence cut short
      {"\xC0\xAF", R"("\u00c0\u00af")"},                  // overlong forms and surrogates are no UTF-8
      {"\xE0\x80\xAF", R"("\u00e0\u0080\u00af")"},
      {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(PictureReport, FiguresThatAreNotNumbersAreNull) {
  PictureReport r;
  r.file = "a.wav";
  r.index = 3;
  r.start.mode = "pd120";
  r.start.vis = -1;
  r.end.clock_ppm = std::nan("");
  r.end.snr_db = INFINITY;
  const std::string j = JsonLine(r);
  EXPECT_NE(j.find(R"("vis":null)"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("clock_ppm":null)"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("snr_db":null)"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("png":null)"), std::string::npos) << j;
  EXPECT_EQ(j.find("ioc"), std::string::npos) << j;  // not a chart
}

// The luminance levels and the FSK ID in both forms of the line; an RGB picture's levels are null.
TEST(PictureReport, LevelsAndFskId) {
  PictureReport r;
  r.file = "a.wav";
  r.index = 1;
  r.start.mode = "mp73";
  r.end.levels = "full";
  r.end.fskid = "DL1ABC";
  r.png = "a-01-mp73.png";
  const std::string text = TextLine(r), json = JsonLine(r);
  EXPECT_NE(text.find("  levels full  FSK ID DL1ABC  a-01-mp73.png"), std::string::npos) << text;
  EXPECT_NE(json.find(R"("levels":"full","fskid":"DL1ABC","png")"), std::string::npos) << json;
  r.end.levels.clear();
  r.end.fskid.clear();
  EXPECT_EQ(TextLine(r).find("levels"), std::string::npos);
  EXPECT_NE(JsonLine(r).find(R"("levels":null,"fskid":null)"), std::string::npos) << JsonLine(r);
}

}  // namespace
}  // namespace morvik::service
