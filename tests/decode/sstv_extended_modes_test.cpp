// The MP, MR, ML and narrow modes, the luminance levels, FSK IDs and headers of no mode, from the
// test tree's generators (public timings): each mode from its header and from its syncs, the
// narrow modes in noise, the levels told per picture, both FSK ID forms read exactly and a
// damaged one not at all, and one report for a header whose code names no mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "decode/sstv_decoder.h"
#include "modes/sstv_modes.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_extended_signal.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;
constexpr int kMarginPx = 6, kMarginRows = 4;

struct Decoded {
  std::vector<DecodedPicture> pictures;
  std::vector<decode::HeardHeader> headers;
};

Decoded Decode(const std::vector<float>& samples, const std::string& forced = "") {
  PictureRecorder recorder;
  decode::SstvOptions options;
  options.forced_mode = forced;
  auto decoder = decode::MakeSstvDecoder(kRate, recorder, options);
  for (std::size_t i = 0; i < samples.size(); i += 4000)
    decoder->Feed(samples.data() + i, std::min<std::size_t>(4000, samples.size() - i));
  decoder->Finish();
  return {recorder.pictures, recorder.headers};
}

int ExpectedCode(const ExtendedModeInfo& m) { return m.narrow ? modes::NarrowVis(m.code) : m.code; }

// A third of each picture, its header first and an FSK ID after it.
TEST(SstvExtendedModes, EveryModeFromItsHeaderWithItsFskId) {
  for (const ExtendedModeInfo& m : ExtendedModes()) {
    SCOPED_TRACE(m.name);
    const RgbImage card = PatchCard(m.width, m.height);
    ExtendedSignalOptions o;
    o.syncs = (m.family == 'P' ? m.height / 2 : m.height) / 3;
    o.fskid = "DL0ABC/P";
    const ExtendedSignal s = MakeExtendedSignal(m.name, card, o);
    const Decoded d = Decode(s.samples);
    ASSERT_EQ(d.pictures.size(), 1u);
    const DecodedPicture& p = d.pictures[0];
    EXPECT_EQ(p.start.mode, m.name);
    EXPECT_EQ(p.start.vis, ExpectedCode(m));
    EXPECT_NEAR(p.start.start_s, s.vis_start, 0.01);
    ASSERT_TRUE(p.ended);
    // Cut short, the picture takes the FSK ID's steady tones for a few lines more.
    EXPECT_GE(p.end.lines, s.rows);
    EXPECT_LE(p.end.lines, s.rows + 16);
    EXPECT_LE(PatchError(card, p, kMarginPx, kMarginRows, 0, s.rows), 2.5);
    EXPECT_EQ(p.end.fskid, "DL0ABC/P");
    EXPECT_EQ(p.end.levels, m.family == 'C' ? "" : "studio");
    EXPECT_TRUE(d.headers.empty());
  }
}

// Without the header: found from the line syncs (the wide ones at 1200 Hz, the narrow at 1900).
TEST(SstvExtendedModes, FoundFromTheirSyncs) {
  for (const char* name : {"mp73", "mr90", "ml180", "mp110-n", "mc140-n"}) {
    SCOPED_TRACE(name);
    const ExtendedModeInfo& m = ExtendedModeNamed(name);
    const RgbImage card = PatchCard(m.width, m.height);
    ExtendedSignalOptions o;
    o.header = false;
    o.syncs = (m.family == 'P' ? m.height / 2 : m.height) / 2;
    const Decoded d = Decode(MakeExtendedSignal(name, card, o).samples);
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].start.mode, name);
    EXPECT_EQ(d.pictures[0].start.vis, -1);
    EXPECT_GT(d.pictures[0].end.lines, 0);
  }
}

// A narrow picture at 10 dB in 3 kHz, with its header (half of it) and without it (whole): found,
// and in place (the narrow band's values take three times the noise of the wide modes').
TEST(SstvExtendedModes, NarrowPicturesAtTenDb) {
  for (const char* name : {"mp73-n", "mc110-n"})
    for (bool header : {true, false}) {
      SCOPED_TRACE(std::string(name) + (header ? " with header" : " from syncs"));
      const ExtendedModeInfo& m = ExtendedModeNamed(name);
      const RgbImage card = PatchCard(m.width, m.height);
      ExtendedSignalOptions o;
      o.header = header;
      if (header) o.syncs = (m.family == 'P' ? m.height / 2 : m.height) / 2;
      ExtendedSignal s = MakeExtendedSignal(name, card, o);
      AddWhiteNoise(s.samples, kRate, 10, 7);
      const Decoded d = Decode(s.samples);
      ASSERT_EQ(d.pictures.size(), 1u);
      EXPECT_EQ(d.pictures[0].start.mode, name);
      const double error = PatchError(card, d.pictures[0], kMarginPx, kMarginRows, header ? 0 : s.rows / 4, s.rows);
      std::printf("%s %s at 10 dB: mean RGB error %.1f of 255\n", name, header ? "with header" : "from syncs", error);
      EXPECT_LE(error, 35.0);
    }
}

// Studio and full-range senders told apart per picture, and each read within 2.5 of 255.
TEST(SstvExtendedModes, LevelsToldPerPicture) {
  struct Case {
    const char* name;
    ColourMatrix matrix;
    const char* levels;
    double snr_db = 0;      // white noise in 3 kHz; 0: none
    double error = 2.5;
  };
  const Case cases[] = {{"robot36", ColourMatrix::kFullRange, "full"}, {"robot36", ColourMatrix::kStudio, "studio"},
                        {"pd120", ColourMatrix::kFullRange, "full"},   {"robotbw8", ColourMatrix::kFullRange, "full"},
                        {"robotbw8", ColourMatrix::kStudio, "studio"}, {"mp73", ColourMatrix::kFullRange, "full"},
                        {"mr73", ColourMatrix::kStudio, "studio"},     {"martin1", ColourMatrix::kFullRange, ""},
                        // Told through noise; in more noise than that, studio (it cannot be told).
                        {"robot36", ColourMatrix::kFullRange, "full", 12, 12},
                        {"robot36", ColourMatrix::kStudio, "studio", 12, 12},
                        {"robot36", ColourMatrix::kStudio, "studio", 5, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.levels + " " + std::to_string(c.snr_db));
    std::vector<float> samples;
    RgbImage card;
    int rows = 0;
    if (const auto mode = ColourModeNamed(c.name)) {
      const ColourModeInfo& info = ColourModeOf(*mode);
      card = PatchCard(info.width, info.height);
      ColourSignalOptions o;
      o.sample_rate = kRate;
      o.matrix = c.matrix;
      o.lines = info.height / 3 / info.lines_per_sync * info.lines_per_sync;
      samples = MakeColourSignal(*mode, card, o).samples;
      rows = o.lines;
    } else {
      const ExtendedModeInfo& m = ExtendedModeNamed(c.name);
      card = PatchCard(m.width, m.height);
      ExtendedSignalOptions o;
      o.matrix = c.matrix;
      o.syncs = m.height / 6;
      const ExtendedSignal s = MakeExtendedSignal(c.name, card, o);
      samples = s.samples;
      rows = s.rows;
    }
    if (c.snr_db) AddWhiteNoise(samples, kRate, c.snr_db, 11);
    const Decoded d = Decode(samples);
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].end.levels, c.levels);
    EXPECT_LE(PatchError(card, d.pictures[0], kMarginPx, kMarginRows, 0, rows), c.error);
  }
}

// The FSK ID with its lead-in (after a wide and a narrow picture) and without it, read exactly;
// one whose check symbol is wrong is not read.
TEST(SstvExtendedModes, FskIdInBothFormsAndNotWhenDamaged) {
  struct Case {
    const char* mode;
    FskIdForm form;
    const char* call;
  };
  const Case cases[] = {{"mp73", FskIdForm::kLeadIn, "ON4QZ"},      {"mr73", FskIdForm::kBare, "W1AW"},
                        {"mc110-n", FskIdForm::kLeadIn, "JA1XYZ/MM"}, {"mp73-n", FskIdForm::kBare, "VK2ABC"},
                        {"ml180", FskIdForm::kLeadIn, "TM100ABCDEFGHIJ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.call);
    const ExtendedModeInfo& m = ExtendedModeNamed(c.mode);
    ExtendedSignalOptions o;
    // Without a lead-in the ID follows a whole picture (a picture cut short would take its tones
    // for lines).
    o.syncs = c.form == FskIdForm::kBare ? -1 : 24;
    o.fskid = c.call;
    o.fskid_form = c.form;
    const Decoded d = Decode(MakeExtendedSignal(c.mode, PatchCard(m.width, m.height), o).samples);
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].end.fskid, c.call);
  }
  // The call's characters sent, then a wrong check symbol: no call.
  const ExtendedModeInfo& m = ExtendedModeNamed("mp73");
  ExtendedSignalOptions o;
  o.syncs = 24;
  o.fskid = "AB1CD";
  o.fskid_bad_check = true;
  const Decoded d = Decode(MakeExtendedSignal("mp73", PatchCard(m.width, m.height), o).samples);
  ASSERT_EQ(d.pictures.size(), 1u);
  EXPECT_EQ(d.pictures[0].end.fskid, "");
}

// A header whose code is no mode is reported once (7-bit with good parity, 16-bit, narrow), and
// starts no picture; one with a known code reports nothing.
TEST(SstvExtendedModes, AHeaderOfNoModeIsReported) {
  const RgbImage card = PatchCard(320, 256);
  {
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis_code = 0x11;
    o.lines = 20;
    const Decoded d = Decode(MakeColourSignal(ColourMode::kMartin1, card, o).samples, "");
    ASSERT_EQ(d.headers.size(), 1u);
    EXPECT_EQ(d.headers[0].code, 0x11);  // its parity bit 0
  }
  for (auto [mode, code, heard] : {std::tuple{"mp73", 0x3323, 0x3323}, std::tuple{"mp73-n", 0x07, modes::NarrowVis(0x07)}}) {
    SCOPED_TRACE(mode);
    ExtendedSignalOptions o;
    o.code = code;
    o.syncs = 4;
    const Decoded d = Decode(MakeExtendedSignal(mode, card, o).samples);
    ASSERT_EQ(d.headers.size(), 1u);
    EXPECT_EQ(d.headers[0].code, heard);
    EXPECT_NEAR(d.headers[0].start_s, 0.5, 0.02);
    EXPECT_TRUE(d.pictures.empty());
  }
}

}  // namespace
}  // namespace morvik::test
