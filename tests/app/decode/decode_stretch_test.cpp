// The built morvik-decode with -j N cutting long recordings into stretches: the report lines,
// the JSON and every PNG byte are what one thread gives, for one long recording, for several at
// once (one of them shorter than a stretch), at rates with and without the fractional resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/audio.h"
#include "support/long_recording.h"
#include "support/run_program.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The PNGs of a folder by name, with their bytes.
std::map<std::string, std::string> Pictures(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") out[e.path().filename().string()] = Bytes(e.path());
  return out;
}

TEST(DecodeStretches, ThreadsGiveTheOneThreadReportsJsonAndPictures) {
  TempDir dir;
  ASSERT_TRUE(WriteWav("long.wav", MakeLongRecording(11025).samples, 11025));
  ASSERT_TRUE(WriteWav("long-16k.wav", MakeLongRecording(16000, false).samples, 16000));
  ColourSignalOptions o;
  o.sample_rate = 11025;
  RgbImage card(320, 240);
  for (std::size_t i = 0; i < card.rgb.size(); ++i) card.rgb[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(WriteWav("short.wav", MakeColourSignal(ColourMode::kRobot36, card, o).samples, 11025));
  const std::vector<std::string> cut = {"--stretch", "45", "--lead-in", "25"};
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> threads;  // the -j run's options
  } cases[] = {
      {"one long recording", {"long.wav"}, {"-j", "4"}},
      {"several at once, one shorter than a stretch", {"long.wav", "long-16k.wav", "short.wav"}, {"-j", "9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> one = {"--no-log", "--json", "--out", "one"}, many = {"--no-log", "--json", "--out", "many"};
    many.insert(many.end(), c.threads.begin(), c.threads.end());
    many.insert(many.end(), cut.begin(), cut.end());
    one.insert(one.end(), c.files.begin(), c.files.end());
    many.insert(many.end(), c.files.begin(), c.files.end());
    fs::remove_all("one");
    fs::remove_all("many");
    const RunResult a = RunProgram(MORVIK_DECODE_BINARY, one), b = RunProgram(MORVIK_DECODE_BINARY, many);
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    std::string many_output = b.output;
    for (std::size_t at; (at = many_output.find("./many/")) != std::string::npos;) many_output.replace(at, 7, "./one/");
    for (std::size_t at; (at = many_output.find("\"many/")) != std::string::npos;) many_output.replace(at, 6, "\"one/");
    EXPECT_EQ(SortedLines(many_output), SortedLines(a.output));
    const auto pictures = Pictures("one");
    EXPECT_GE(pictures.size(), c.files.size() == 1 ? 4u : 8u) << a.output;
    EXPECT_EQ(Pictures("many"), pictures);
  }
}

}  // namespace
}  // namespace morvik::test
