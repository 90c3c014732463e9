// The programs' one command-line reader and the one-line form of a fault.
#include "platform/input/command_line.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

// Each word as the reader sees it: "=x" an operand x, "N" an option N, "N:V" with its value.
std::vector<std::string> Read(const std::vector<std::string>& args, bool dash_words_are_operands = false) {
  ArgReader r(args, {.flags = {"-h"}, .with_value = {"-j"}, .other_dash_words_are_operands = dash_words_are_operands});
  std::vector<std::string> seen;
  while (r.Next()) {
    if (r.IsOperand()) seen.push_back("=" + r.Word());
    else if (r.Is("--out") || r.Is("-j")) seen.push_back(r.Word() + ":" + r.Value());
    else if (r.Is("--dev")) seen.push_back(r.Word() + ":" + r.InlineValue().value_or("(none)"));
    else seen.push_back(r.Word());
  }
  return seen;
}

TEST(ArgReader, WordsOptionsAndValues) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Read({"a.wav", "--out", "d", "--out=e", "-j4", "-j", "2", "-h", "-", "b"}),
            (V{"=a.wav", "--out:d", "--out:e", "-j:4", "-j:2", "-h", "=-", "=b"}));
  EXPECT_EQ(Read({"--dev", "x", "--dev=hw:1", "--dev="}), (V{"--dev:(none)", "=x", "--dev:hw:1", "--dev:"}));
  EXPECT_EQ(Read({"--", "--out", "-h"}), (V{"=--out", "=-h"}));
  EXPECT_EQ(Read({"-p", "-x"}), (V{"-p", "-x"}));                 // options to be refused
  EXPECT_EQ(Read({"-p", "-h", "-"}, true), (V{"=-p", "-h", "=-"}));  // the station's text
}

TEST(ArgReader, FaultsNameTheOption) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--out"}, "--out: needs a value"},
      {{"--bogus"}, "--bogus: unknown option (see --help)"},
      {{"--flag=1"}, "--flag: takes no value"},
      {{"--n", "x"}, "--n x: not a number"},
      {{"--n", "1e999"}, "--n 1e999: not a number"},
      {{"--i", "7"}, "--i 7: a whole number from 1 to 5"},
      {{"--i", "2.0"}, "--i 2.0: a whole number from 1 to 5"},
  };
  for (const auto& c : cases) {
    ArgReader r(c.args, {});
    ASSERT_TRUE(r.Next());
    try {
      if (r.Is("--out")) r.Value();
      else if (r.Is("--flag")) r.NoValue();
      else if (r.Is("--n")) r.Number();
      else if (r.Is("--i")) r.Integer(1, 5);
      else r.Unknown();
      ADD_FAILURE() << c.says << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.says);
    }
  }
}

TEST(PrintableLine, ControlsAndBytesThatAreNoUtf8AreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain caf\xC3\xA9 \xE2\x82\xAC", "plain caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 kept
      {"two\nlines\r", "two\\nlines\\x0d"},
      {"\x1B[31mred\x07", "\\x1b[31mred\\x07"},
      {"latin\xE9", "latin\\xe9"},
      {"c1 \xC2\x9B", "c1 \\xc2\\x9b"},  // a C1 control some terminals obey
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate is no UTF-8
      {"del\x7F", "del\\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableLine(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace morvik
