// morvik-convert through the built program, with real picture files on disk: every format in,
// .stv and .480 out read back from their byte layout, the station files back out to PNG and
// JPEG, and the bad inputs each refused in one line without leaving an output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture/png_bytes.h"
#include "support/fax_picture_file.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

test::RunResult Convert(const std::vector<std::string>& args) { return test::RunProgram(MORVIK_CONVERT_BINARY, args); }

int StvPixel(const std::vector<std::uint8_t>& f, int x, int y) { return f[static_cast<std::size_t>(7 + 320 * y + x)]; }

// Nothing of an output file under its name or a temporary one beside it.
bool NoOutput(const std::string& name) {
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind(name, 0) == 0) return false;
  return true;
}

// Left half white, right half black, 400 x 300, in each format ImageMagick writes.
constexpr const char* kHalves = "-size 200x300 xc:white -size 200x300 xc:black +append";

struct Format {
  const char* file;
  std::string make;  // ImageMagick arguments that write `file`
  int white_min, black_max;  // SSTV greys 0..60 expected in each half
};

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"in.png", std::string(kHalves) + " in.png", 60, 0},
      {"in.jpg", std::string(kHalves) + " -quality 95 in.jpg", 59, 1},
      {"in.bmp", std::string(kHalves) + " in.bmp", 60, 0},
      {"in.gif", std::string(kHalves) + " in.gif", 60, 0},
      {"in.webp", std::string(kHalves) + " -define webp:lossless=true in.webp", 60, 0},
      {"in.tif", std::string(kHalves) + " in.tif", 60, 0},
      // Transparent white stands on black.
      {"alpha.png", "-size 200x300 xc:white -size 200x300 xc:'rgba(255,255,255,0)' +append PNG32:alpha.png", 60, 0},
      {"deep.png", std::string(kHalves) + " -depth 16 PNG48:deep.png", 60, 0},
      {"grey16.png", std::string(kHalves) + " -colorspace Gray -depth 16 grey16.png", 60, 0},
      {"palette.png", std::string(kHalves) + " -fill red -draw 'point 0,0' PNG8:palette.png", 60, 0},
      // Without a profile the CMYK black (all four inks) prints as a dark grey.
      {"cmyk.jpg", std::string(kHalves) + " -colorspace CMYK -quality 95 cmyk.jpg", 55, 10},
  };
  return formats;
}

TEST(ConvertProgram, EveryFormatToStvAndFax) {
  test::TempDir dir;
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.file);
    ASSERT_EQ(test::RunShell("convert " + f.make), 0) << "ImageMagick could not write the fixture";
    const test::RunResult stv = Convert({f.file, "out.stv"});
    ASSERT_EQ(stv.status, 0) << stv.output;
    const auto s = test::ReadBytes("out.stv");
    ASSERT_EQ(s.size(), 65542u);
    EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.begin() + 7),
              (std::vector<std::uint8_t>{0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF}));
    // 400 x 300 fitted into 256 x 200 at columns 64..319: 256 x 192, 4 black rows above and below.
    EXPECT_GE(StvPixel(s, 64 + 60, 100), f.white_min);
    EXPECT_LE(StvPixel(s, 64 + 196, 100), f.black_max);
    EXPECT_EQ(StvPixel(s, 64 + 60, 1), 0);
    EXPECT_EQ(StvPixel(s, 64 + 60, 198), 0);
    for (int x = 24; x < 64; ++x) ASSERT_EQ(StvPixel(s, x, 100), 0) << x;

    const test::RunResult fax = Convert({f.file, "out.480"});
    ASSERT_EQ(fax.status, 0) << fax.output;
    const auto bytes = test::ReadBytes("out.480");
    ASSERT_EQ(bytes.size(), 131072u);
    // Fitted into 512 x 480: 512 x 384 between 48 black rows above and below.
    const test::GreyPicture p = test::PictureOfFaxFile(bytes);
    EXPECT_GE(p.at(100, 240), f.white_min / 4);
    EXPECT_LE(p.at(400, 240), (f.black_max + 3) / 4);
    EXPECT_EQ(p.at(100, 20), 0);
    EXPECT_EQ(p.at(100, 460), 0);
    EXPECT_TRUE(NoOutput("out.stv.part") && NoOutput("out.480.part"));
  }
}

// The rest of the .stv is the station's fresh SSTV screen: the key legend in colour 15 in
// columns 0..23 of rows 0..71, black elsewhere, the 1,535 hidden bytes zero.
TEST(ConvertProgram, StvHoldsTheLegendAndZerosBesideThePicture) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 1x1 xc:white one.png"), 0);
  ASSERT_EQ(Convert({"one.png", "one.stv"}).status, 0);
  const auto s = test::ReadBytes("one.stv");
  ASSERT_EQ(s.size(), 65542u);
  int legend = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 64; ++x) {
      const int v = StvPixel(s, x, y);
      if (x < 24 && y < 72 && v == 15) ++legend;
      else ASSERT_EQ(v, 0) << x << "," << y;
    }
  EXPECT_GT(legend, 5 * 20);  // five three-character marks
  for (std::size_t i = 7 + 64000; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
  // A 1 x 1 picture fills a 200 x 200 square in the middle of the 256 x 200 area.
  EXPECT_EQ(StvPixel(s, 64 + 128, 100), 60);
  EXPECT_EQ(StvPixel(s, 64 + 10, 100), 0);
  EXPECT_EQ(StvPixel(s, 64 + 245, 100), 0);
}

// --for bw8: the 120 x 100 picture on every other column of 57..295 and every other row, each
// pixel repeated right and down; --dither spreads a mid grey over neighbouring steps.
TEST(ConvertProgram, EightSecondAreaAndDither) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(std::string("convert ") + kHalves + " in.png"), 0);
  ASSERT_EQ(Convert({"--for", "bw8", "in.png", "bw8.stv"}).status, 0);
  const auto s = test::ReadBytes("bw8.stv");
  ASSERT_EQ(s.size(), 65542u);
  // 400 x 300 into 120 x 100: 120 x 90, five black rows above (screen rows 0..9).
  EXPECT_EQ(StvPixel(s, 57 + 2 * 20, 2 * 50), 60);
  EXPECT_EQ(StvPixel(s, 57 + 2 * 20 + 1, 2 * 50 + 1), 60);
  EXPECT_EQ(StvPixel(s, 57 + 2 * 100, 2 * 50), 0);
  EXPECT_EQ(StvPixel(s, 57 + 2 * 20, 8), 0);
  EXPECT_EQ(StvPixel(s, 57 + 2 * 20, 12), 60);
  EXPECT_EQ(StvPixel(s, 56, 100), 0);
  EXPECT_EQ(StvPixel(s, 297, 100), 0);

  ASSERT_EQ(test::RunShell("convert -size 512x480 xc:'gray(50%)' mid.png"), 0);
  ASSERT_EQ(Convert({"mid.png", "plain.480"}).status, 0);
  ASSERT_EQ(Convert({"--dither", "mid.png", "dither.480"}).status, 0);
  const test::GreyPicture plain = test::PictureOfFaxFile(test::ReadBytes("plain.480"));
  const test::GreyPicture dither = test::PictureOfFaxFile(test::ReadBytes("dither.480"));
  int plain_steps[16] = {}, dither_steps[16] = {};
  double dither_sum = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) {
      ++plain_steps[plain.at(x, y)];
      ++dither_steps[dither.at(x, y)];
      dither_sum += dither.at(x, y);
    }
  // Grey 128 of 255 is step 7.53: rounded, all 8; dithered, 7 and 8 mixed to the same mean.
  EXPECT_EQ(plain_steps[8], 512 * 480);
  EXPECT_GT(dither_steps[7], 512 * 480 / 4);
  EXPECT_GT(dither_steps[8], 512 * 480 / 4);
  EXPECT_NEAR(dither_sum / (512 * 480), 128 * 15 / 255.0, 0.02);
}

// Station files out: the picture alone, grey as the palettes show it (SSTV 60 of 63, fax step
// 15 = grey 60 of 63: 243 of 255), at its size or enlarged.
TEST(ConvertProgram, StationFilesBackToPictures) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(std::string("convert ") + kHalves + " in.png"), 0);
  ASSERT_EQ(Convert({"in.png", "a.stv"}).status, 0);
  ASSERT_EQ(Convert({"in.png", "a.480"}).status, 0);
  ASSERT_EQ(Convert({"--for", "bw8", "in.png", "b8.stv"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int width, height, white_x, black_x, y;
  };
  const Case cases[] = {
      {{"a.stv", "a.png"}, 256, 200, 60, 196, 100},
      {{"--scale", "3", "a.stv", "a3.png"}, 768, 600, 180, 588, 300},
      {{"b8.stv", "b8.png"}, 263, 200, 40, 220, 100},  // the 8-second area begins at column 57
      {{"a.480", "f.png"}, 512, 480, 100, 400, 240},
      {{"a.480", "--scale=2", "f2.png"}, 1024, 960, 200, 800, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const test::RunResult r = Convert(c.args);
    ASSERT_EQ(r.status, 0) << r.output;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(test::ReadPng(c.args.back(), w, h, rgb));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(rgb[3 * (static_cast<std::size_t>(c.y) * w + c.white_x)], 243);
    EXPECT_EQ(rgb[3 * (static_cast<std::size_t>(c.y) * w + c.black_x)], 0);
  }
  ASSERT_EQ(Convert({"a.stv", "a.jpg"}).status, 0);
  EXPECT_EQ(test::RunShell("identify -format '%m %w %h' a.jpg | grep -q '^JPEG 256 200$'"), 0);
}

// Each bad input: status 2, one line that names the file, no output under the final name or
// a temporary one.
TEST(ConvertProgram, BadInputsRefusedInOneLine) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(std::string("convert ") + kHalves + " -quality 95 whole.jpg"), 0);
  const auto jpeg = test::ReadBytes("whole.jpg");
  test::WriteBytes("truncated.jpg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  // 20000 x 20000 RGB: 1.2 GB decoded. The bomb: 100000 x 100000 in 1-bit grey from a few
  // hundred bytes.
  test::WriteBytes("huge.png", test::PngClaiming(20000, 20000, 8, 2, 16));
  test::WriteBytes("bomb.png", test::PngClaiming(100000, 100000, 1, 0, 1000));
  test::WriteBytes("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  test::WriteBytes("empty.gif", {});
  // A BMP whose header ImageMagick rejects (its height runs past the file).
  test::WriteBytes("header.bmp", {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 0xFF, 0xFF, 0, 0,
                                  0x10, 0, 0, 0, 0x01, 0, 0x18, 0, 0, 0, 0, 0});
  ASSERT_EQ(Convert({"whole.jpg", "good.stv"}).status, 0);
  ASSERT_EQ(Convert({"whole.jpg", "good.480"}).status, 0);
  const auto stv = test::ReadBytes("good.stv");
  test::WriteBytes("short.stv", std::vector<std::uint8_t>(stv.begin(), stv.begin() + 30000));
  auto not_block = stv;
  not_block[0] = 0x00;
  test::WriteBytes("noblock.stv", not_block);
  auto fax = test::ReadBytes("good.480");
  test::WriteBytes("short.480", std::vector<std::uint8_t>(fax.begin(), fax.end() - 1));
  fax[32768 * 2 + 7] = 0x01;  // third strip's width word
  test::WriteBytes("badstrip.480", fax);

  struct Case {
    std::vector<std::string> args;
    std::string names;  // the file the line names
    std::string says;
    std::string out;
  };
  const Case cases[] = {
      {{"truncated.jpg", "o.stv"}, "truncated.jpg", "cannot read the picture", "o.stv"},
      {{"huge.png", "o.stv"}, "huge.png", "20000 x 20000 pixels is more than the 64-megapixel limit", "o.stv"},
      {{"bomb.png", "o.480"}, "bomb.png", "megapixel limit", "o.480"},
      {{"text.png", "o.stv"}, "text.png", "not a picture format", "o.stv"},
      {{"empty.gif", "o.stv"}, "empty.gif", "empty file", "o.stv"},
      {{"header.bmp", "o.stv"}, "header.bmp", "cannot read the picture (improper image header)\n", "o.stv"},
      {{"missing.png", "o.stv"}, "missing.png", "cannot open", "o.stv"},
      {{"short.stv", "o.png"}, "short.stv", "cut short", "o.png"},
      {{"noblock.stv", "o.png"}, "noblock.stv", "not an SSTV picture file", "o.png"},
      {{"short.480", "o.png"}, "short.480", "cut short", "o.png"},
      {{"badstrip.480", "o.png"}, "badstrip.480", "section 3", "o.png"},
      {{"whole.jpg", "nodir/o.stv"}, "nodir/o.stv", "cannot create", "o.stv"},
      {{"good.stv", "o.gif"}, "o.gif", ".png or .jpg", "o.gif"},
      {{"whole.jpg", "o.png"}, "station file", "", "o.png"},
      {{"--dither", "whole.jpg", "o.stv"}, "--dither", ".480 output only", "o.stv"},
      {{"--for", "bw12", "whole.jpg", "o.stv"}, "--for bw12", "send areas", "o.stv"},
      {{"--scale", "0", "good.stv", "o.png"}, "--scale 0", "1 to 16", "o.png"},
      {{"--bogus", "whole.jpg", "o.stv"}, "--bogus", "unknown option", "o.stv"},
      {{"whole.jpg"}, "one input and one output", "", "o.stv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const test::RunResult r = Convert(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind("morvik-convert: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.names), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_TRUE(NoOutput(c.out)) << c.out;
  }
}

// Outputs that are no new file: the input under another name is refused and kept; a FIFO and a
// device node are written into and stay what they are. A FIFO as the input is refused at once.
TEST(ConvertProgram, AnOutputThatIsNoNewFileIsNeverReplaced) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell(std::string("convert ") + kHalves + " whole.jpg"), 0);
  ASSERT_EQ(Convert({"whole.jpg", "good.stv"}).status, 0);
  const auto jpeg = test::ReadBytes("whole.jpg");
  ASSERT_EQ(link("whole.jpg", "same.stv"), 0);
  const test::RunResult same = Convert({"whole.jpg", "same.stv"});
  EXPECT_EQ(same.status, 2);
  EXPECT_EQ(same.output, "morvik-convert: same.stv: is the input (whole.jpg) as well; give the output another name\n");
  EXPECT_EQ(test::ReadBytes("whole.jpg"), jpeg);

  ASSERT_EQ(mkfifo("fifo.stv", 0600), 0);
  const test::RunResult fifo =
      test::RunProgram(MORVIK_CONVERT_BINARY, {"whole.jpg", "fifo.stv"}, "(timeout 20 cat fifo.stv > got.stv &);");
  EXPECT_EQ(fifo.status, 0) << fifo.output;
  struct stat st {};
  ASSERT_EQ(stat("fifo.stv", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  for (int i = 0; i < 100 && test::ReadBytes("got.stv").size() < test::ReadBytes("good.stv").size(); ++i) usleep(20000);
  EXPECT_EQ(test::ReadBytes("got.stv"), test::ReadBytes("good.stv"));

  ASSERT_EQ(mkfifo("in.png", 0600), 0);
  const test::RunResult in = test::RunProgram(MORVIK_CONVERT_BINARY, {"in.png", "o.stv"}, "timeout 20");
  EXPECT_EQ(in.status, 2);
  EXPECT_EQ(in.output, "morvik-convert: in.png: not a file\n");

  if (mknod("null.480", S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node can be made here";
  EXPECT_EQ(Convert({"whole.jpg", "null.480"}).status, 0);
  ASSERT_EQ(stat("null.480", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
}

TEST(ConvertProgram, HelpAndVersion) {
  const test::RunResult help = Convert({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--for bw8"), std::string::npos);
  const test::RunResult version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("morvik-convert ") + MORVIK_VERSION + "\n");
}

}  // namespace
}  // namespace morvik
