// The four programs as one family on the command line: -h and --help, --version, one line
// "program: what: why" and status 2 for bad use, a report that cannot be written said and
// failed, and one mode list made from the mode tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modes/fax_modes.h"
#include "modes/sstv_modes.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

struct Program {
  const char* name;
  const char* binary;
};
const Program kPrograms[] = {
    {"morvik", MORVIK_BINARY},
    {"morvik-decode", MORVIK_DECODE_BINARY},
    {"morvik-encode", MORVIK_ENCODE_BINARY},
    {"morvik-convert", MORVIK_CONVERT_BINARY},
};

TEST(ProgramHabits, HelpVersionAndBadUseAlike) {
  TempDir dir;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    for (const char* help : {"-h", "--help"}) {
      const RunResult r = RunProgram(p.binary, {help});
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << r.output;
      EXPECT_NE(r.output.find("-h, --help"), std::string::npos) << r.output;
    }
    EXPECT_EQ(RunProgram(p.binary, {"--version"}).output, std::string(p.name) + " " + MORVIK_VERSION + "\n");
    const struct {
      std::vector<std::string> args;
      std::string line;
    } bad[] = {
        {{"--bogus"}, "--bogus: unknown option (see --help)"},
        {{"--help=yes"}, "--help: takes no value"},
        {{"--version", "--bogus=1"}, "--bogus: unknown option (see --help)"},
    };
    for (const auto& b : bad) {
      const RunResult r = RunProgram(p.binary, b.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.output, std::string(p.name) + ": " + b.line + "\n");
    }
  }
}

// Standard output full, closed or a pipe with no reader: said on standard error, status 1.
TEST(ProgramHabits, AnOutputThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    for (const char* to : {">/dev/full", ">&-"}) {
      const RunResult r = RunProgram(p.binary, {"--help"}, "", to);
      EXPECT_EQ(r.status, 1) << to;
      EXPECT_EQ(r.output.rfind(std::string(p.name) + ": standard output: cannot write the report: ", 0), 0u) << r.output;
      EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
  }
}

TEST(ProgramHabits, OneModeListFromTheModeTable) {
  const RunResult decode = RunProgram(MORVIK_DECODE_BINARY, {"--list-modes"});
  const RunResult encode = RunProgram(MORVIK_ENCODE_BINARY, {"--list-modes"});
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.output, encode.output);
  std::vector<std::string> names, want;
  std::istringstream lines(decode.output);
  std::string line;
  std::getline(lines, line);  // the heading
  EXPECT_EQ(line.rfind("NAME ", 0), 0u) << line;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(' ')));
  for (const modes::SstvMode& m : modes::AllSstvModes()) want.emplace_back(m.name);
  want.emplace_back(modes::kMorvikFaxModeName);
  want.emplace_back(modes::kWefaxModeName);
  EXPECT_EQ(names, want);
  // Every row's figures from the table: Robot 36, 320 x 240, its header and 240 lines of 150 ms.
  EXPECT_NE(decode.output.find("\nrobot36     Robot 36          320 x 240    36.9 s\n"), std::string::npos) << decode.output;
}

}  // namespace
}  // namespace morvik::test
