/*
 * Checks how a word list becomes an Options value, first by calling ParseCommandLine in process
 * and then by running the program itself. The in-process tests compare the parsed fields, or the
 * text of the UsageError thrown for a bad list. The later tests go through RunMorvik and see only
 * an exit status and the output, so they also cover faults found after parsing, such as a
 * malformed key script.
 */
#include "platform/input/options.h"

#include <gtest/gtest.h>

#include "support/test_rig.h"

namespace morvik {
namespace {

TEST(CommandLine, WordsThatAreNotOptionsFormTheStationText) {
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"w1xyz"}, "w1xyz"},
      {{"W1XYZ", "FN42", "73"}, "W1XYZ FN42 73"},
      {{"--headless", "de", "--speed", "2", "w1xyz"}, "de w1xyz"},
      {{"-p", "x"}, "-p x"},                       // a single dash is no option
      {{"--", "--headless", "op"}, "--headless op"},  // "--" ends the options
      {{"  lead", "trail  "}, "  lead trail  "},    // blanks inside a word stay for the station text rules
      {{"gr\xc3\xbc\xc3\x9f"}, "gr\xfc\xdf"},       // UTF-8 becomes the display's Latin-1
  };
  // Words left over are joined with one blank each. In the last case the pairs C3 BC and C3 9F
  // each shrink to one byte, FC and DF, so six bytes become four.
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.args).station_text, c.text);
}

TEST(CommandLine, OptionsAndTheirValues) {
  const Options o = ParseCommandLine({"--rx", "in.wav", "--tx=out.wav", "--port", "278", "--headless", "--keys",
                                      "1q", "--keys-file", "k.txt", "--snapshot", "s.png", "--snapshot-dir", "D",
                                      "--speed", "0.5", "--clock-ppm", "-12.5", "--time", "23:58", "--rx-device=hw0"});
  EXPECT_EQ(*o.rx_file, "in.wav");
  EXPECT_EQ(*o.tx_file, "out.wav");
  // The port is read as hexadecimal without any prefix: the word 278 gives 0x278, which is 632.
  EXPECT_EQ(o.port, 0x278);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(*o.keys, "1q");
  EXPECT_EQ(*o.keys_file, "k.txt");
  EXPECT_EQ(*o.snapshot, "s.png");
  EXPECT_EQ(*o.snapshot_dir, "D");
  EXPECT_EQ(*o.speed, 0.5);
  // A value may itself begin with a dash: the word after --clock-ppm is taken as its value, not as
  // an option.
  EXPECT_EQ(o.clock_ppm, -12.5);
  // The start time is held as seconds since midnight, here 82800 + 3480 = 86280.
  EXPECT_EQ(*o.start_time, 23 * 3600 + 58 * 60);
  EXPECT_EQ(*o.rx_device, "hw0");
  EXPECT_FALSE(o.tx_device);
  for (const char* base : {"3BC", "0x3bc", "3BCh"}) EXPECT_EQ(ParseCommandLine({"--port", base}).port, 0x3BC);
  // Pacing: as fast as possible headless, real time in the window, unless --speed says otherwise.
  EXPECT_EQ(ParseCommandLine({"--headless"}).EffectiveSpeed(), 0.0);
  EXPECT_EQ(ParseCommandLine({}).EffectiveSpeed(), 1.0);
  // An explicit 0 must stay distinct from an absent --speed, which without --headless would give
  // 1.0.
  EXPECT_EQ(ParseCommandLine({"--speed", "0"}).EffectiveSpeed(), 0.0);
  EXPECT_EQ(ParseCommandLine({"--headless", "--speed", "3"}).EffectiveSpeed(), 3.0);
  // The sync reading: qualified unless --sync plain.
  EXPECT_FALSE(ParseCommandLine({}).plain_sync);
  EXPECT_TRUE(ParseCommandLine({"--sync", "plain"}).plain_sync);
  // When an option is repeated, the last one wins, in either spelling.
  EXPECT_FALSE(ParseCommandLine({"--sync=plain", "--sync", "qualified"}).plain_sync);
}

TEST(CommandLine, FaultsNameTheOption) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "--bogus: unknown option"},     {{"--bogus=1"}, "--bogus: unknown option"},
      {{"--keys"}, "--keys: needs a value"},        {{"W1XYZ", "--rx"}, "--rx: needs a value"},
      {{"--speed", "fast"}, "--speed"},            {{"--speed", "-1"}, "--speed"},
      {{"--port", "379"}, "--port"},               {{"--time", "24:00"}, "--time"},
      {{"--headless=yes"}, "--headless"},          {{"--clock-ppm", ""}, "--clock-ppm"},
      {{"--sync", "loose"}, "--sync"},             {{"--sync"}, "--sync: needs a value"},
  };
  for (const auto& c : cases) {
    try {
      ParseCommandLine(c.args);
      // Reached only when nothing was thrown. It is a non-fatal failure, so the remaining cases
      // still run.
      ADD_FAILURE() << c.says << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The program's own answers on its command line.
TEST(CommandLine, ProgramExitsWithStatusTwoAndOneLineOnAFault) {
  // The scripts below are written under this directory but named to the program by bare file name,
  // so it has to be the working directory while the program runs.
  test::TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--headless", "--frobnicate"}, "--frobnicate"},
      {{"--headless", "--snapshot"}, "--snapshot"},
      {{"--headless", "--keys", "cq{+x}"}, "position 3"},
      {{"--headless", "--keys-file", "no-such-script"}, "no-such-script"},
  };
  for (const auto& c : cases) {
    const test::RunResult r = test::RunMorvik(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // The first newline must also be the last character. Empty output would pass here, since
    // size() - 1 wraps round to npos, but the search above already fails on it.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
  }
  // A malformed script file is refused with its line and column.
  test::WriteBytes(dir / "keys.txt", {'c', '\n', 'x', '{', 'n', 'o', '}', '\n'});
  const test::RunResult r = test::RunMorvik({"--headless", "--keys-file", "keys.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("line 2, column 2"), std::string::npos) << r.output;
  // A binary script: its bytes are not echoed raw (no terminal escape, one line).
  test::WriteBytes(dir / "keys.bin", {'a', '{', 0x1B, '[', '3', '1', 'm', 0xFF, 0x07, '}'});
  const test::RunResult binary = test::RunMorvik({"--headless", "--keys-file", "keys.bin"});
  EXPECT_EQ(binary.status, 2);
  // The escape byte must come out as the four characters \x1b, while the printable bytes around it
  // stay as they are.
  EXPECT_NE(binary.output.find("{\\x1b[31m"), std::string::npos) << binary.output;
  EXPECT_EQ(binary.output.find('\x1b'), std::string::npos) << binary.output;
  EXPECT_EQ(binary.output.find('\x07'), std::string::npos) << binary.output;
}

TEST(CommandLine, HelpAndVersion) {
  const test::RunResult help = test::RunMorvik({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(help.output.rfind("Usage: morvik [options] [station text...]", 0), 0u) << help.output;
  for (const char* option : {"--rx", "--tx", "--rx-device", "--tx-device", "--port", "--headless", "--keys",
                             "--keys-file", "--snapshot", "--snapshot-dir", "--speed", "--clock-ppm", "--sync", "--version",
                             "--list-devices"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  const test::RunResult version = test::RunMorvik({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "morvik " MORVIK_VERSION "\n");
}

}  // namespace
}  // namespace morvik
