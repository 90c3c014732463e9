// morvik-decode's command line: what each option sets, and one line naming the fault for
// every bad one.
#include "app/decode/decode_options.h"

#include <gtest/gtest.h>

namespace morvik::decode_app {
namespace {

// The parser takes the SSTV names from its caller. "wefax" is not in this list and yet is accepted
// below, so the fax mode does not depend on it, while "robot37" is refused.
const std::vector<std::string> kModes = {"robot36", "scottie1", "pd120"};

DecodeOptions Parse(const std::vector<std::string>& args) { return ParseDecodeOptions(args, kModes); }

TEST(DecodeOptions, EveryOptionSetsItsField) {
  // Values come in the three forms the parser takes: after '=', as the next argument, and, for -j,
  // joined to the letter further down. "-250.5" shows that a value may begin with a dash without
  // being read as an option.
  const DecodeOptions o = Parse({"--out", "pics", "--json", "--mode=wefax", "--lpm", "90", "--clock-ppm", "-250.5",
                                 "--no-slant", "-j", "4", "--window", "a.wav", "b.flac"});
  EXPECT_EQ(o.out_dir, "pics");
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.mode, "wefax");
  EXPECT_EQ(o.lpm, 90);
  EXPECT_EQ(o.clock_ppm, -250.5);
  EXPECT_FALSE(o.straighten);
  EXPECT_EQ(o.jobs, 4);
  EXPECT_TRUE(o.window);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.wav", "b.flac"}));
  // Forcing a mode rules out the other family of decoders. With no mode given, as in the second
  // command line, both are wanted.
  EXPECT_TRUE(o.FaxWanted());
  EXPECT_FALSE(o.SstvWanted());

  const DecodeOptions d = Parse({"a.wav"});
  EXPECT_EQ(d.out_dir, ".");
  EXPECT_EQ(d.jobs, 1);
  // No value at all, as opposed to 0 ppm, tells the run that no clock error was given.
  EXPECT_FALSE(d.clock_ppm.has_value());
  EXPECT_TRUE(d.SstvWanted() && d.FaxWanted());

  // A device can only be named with '='. In the next-argument form "a.wav" would be a recording
  // beside a live source, which the table of faults expects to be refused.
  EXPECT_TRUE(Parse({"--rx-device"}).live);
  EXPECT_EQ(Parse({"--rx-device=hw:1"}).sources.at(0).device, "hw:1");
  EXPECT_EQ(Parse({"-j8", "x"}).jobs, 8);
  EXPECT_EQ(Parse({"--mode", "robot36", "x"}).mode, "robot36");
  EXPECT_EQ(Parse({"--mode", "Robot36", "x"}).mode, "robot36");  // any case
  EXPECT_EQ(Parse({"--mode", "WEFAX", "x"}).mode, "wefax");
  EXPECT_EQ(Parse({"x"}).levels, "auto");
  EXPECT_EQ(Parse({"--levels", "full", "x"}).levels, "full");
  EXPECT_EQ(Parse({"--", "--odd-name.wav"}).files, std::vector<std::string>{"--odd-name.wav"});
  // An action needs no recording, though an empty command line is refused for having none.
  EXPECT_EQ(Parse({"--list-modes"}).action, DecodeOptions::Action::kListModes);
  EXPECT_EQ(Parse({"x", "--help"}).action, DecodeOptions::Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, DecodeOptions::Action::kVersion);
}

TEST(DecodeOptions, TheLogAndTheGallery) {
  const DecodeOptions d = Parse({"a.wav"});
  EXPECT_TRUE(d.log);
  EXPECT_FALSE(d.serve);
  EXPECT_FALSE(Parse({"--no-log", "a.wav"}).log);
  const DecodeOptions k = Parse({"--keep-days", "30", "--keep-partial-days=2", "a.wav"});
  EXPECT_EQ(k.keep_days, 30);
  EXPECT_EQ(k.keep_partial_days, 2);
  // --serve with no input serves the folder; its address with '=', or next when it reads as one.
  const struct {
    std::vector<std::string> args;
    std::string address;
    // Port 0 is a valid value here, unlike for --udp, where it is a fault.
    int port;
    std::vector<std::string> files;
  } serves[] = {
      {{"--serve", "--out", "pics"}, "127.0.0.1", 8273, {}},
      {{"--serve=8080", "a.wav"}, "127.0.0.1", 8080, {"a.wav"}},
      {{"--serve", "0.0.0.0:8080", "a.wav"}, "0.0.0.0", 8080, {"a.wav"}},
      {{"--serve", "[::1]:9000"}, "::1", 9000, {}},
      {{"--serve=127.0.0.1:0"}, "127.0.0.1", 0, {}},
      {{"--serve", "rec.wav"}, "127.0.0.1", 8273, {"rec.wav"}},
  };
  for (const auto& c : serves) {
    const DecodeOptions o = Parse(c.args);
    EXPECT_TRUE(o.serve) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.serve_address, c.address) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.serve_port, c.port) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.files, c.files) << ::testing::PrintToString(c.args);
  }
  const DecodeOptions piped = Parse({"--serve", "-"});  // standard input, not an address
  EXPECT_EQ(piped.serve_port, kDefaultServePort);
  EXPECT_EQ(piped.sources.size(), 1u);
}

// Live sources in the order given, each with the name it goes by.
TEST(DecodeOptions, LiveSourcesAndTheirNames) {
  // A --name belongs to the source directly before it, so "sdr one" goes to standard input and the
  // first UDP source keeps a name made from its port. --raw and --on-picture hold for the whole
  // run wherever they stand.
  const DecodeOptions o = Parse({"--raw", "24000", "--udp", "7355", "-", "--name", "sdr one", "--rx-device=hw:1",
                                 "--udp", "[::1]:7356", "--name", "gqrx", "--rx-device", "--on-picture", "./post.sh"});
  EXPECT_TRUE(o.live);
  EXPECT_EQ(o.raw_rate, 24000);
  EXPECT_EQ(o.on_picture, "./post.sh");
  const struct {
    LiveSource::Kind kind;
    // The name expected from SourceName, not a stored field: a device goes by its own string, or
    // by "default" when that is empty.
    std::string name, device, address;
    int port;
  } want[] = {{LiveSource::Kind::kUdp, "udp-7355", "", "127.0.0.1", 7355},
              {LiveSource::Kind::kStandardInput, "sdr one", "", "", 0},
              {LiveSource::Kind::kDevice, "hw:1", "hw:1", "", 0},
              {LiveSource::Kind::kUdp, "gqrx", "", "::1", 7356},
              {LiveSource::Kind::kDevice, "default", "", "", 0}};
  // This has to stop the test on a mismatch, since the loop indexes both lists by the size of
  // `want`.
  ASSERT_EQ(o.sources.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o.sources[i].kind, want[i].kind);
    EXPECT_EQ(SourceName(o.sources[i]), want[i].name);
    EXPECT_EQ(o.sources[i].device, want[i].device);
    // Address and port are compared for UDP sources alone; for the other kinds the table's values
    // are mere fillers.
    if (want[i].kind == LiveSource::Kind::kUdp) {
      EXPECT_EQ(o.sources[i].address, want[i].address);
      EXPECT_EQ(o.sources[i].port, want[i].port);
    }
  }
  // A raw rate also serves a recording file, so --raw does not by itself make the run live.
  EXPECT_EQ(Parse({"--raw", "8000", "a.raw"}).files, std::vector<std::string>{"a.raw"});
}

// Besides unknown words and bad numbers, the table holds clashes between options that are valid
// alone: --lpm with an SSTV mode, --keep-days with --no-log, a --name not directly after its
// source. Two ports numbered 7355 on different addresses clash as well, because the default name
// holds the port and not the address.
TEST(DecodeOptions, ABadCommandLineIsNamed) {
  const struct {
    std::vector<std::string> args;
    std::string named;  // the fault's line holds this
  } cases[] = {
      {{"--frobnicate", "a.wav"}, "--frobnicate"},
      {{}, "no recording"},
      {{"--out"}, "--out"},
      {{"--mode", "robot37", "a.wav"}, "robot37"},
      {{"--lpm", "100", "a.wav"}, "100"},
      {{"--lpm", "abc", "a.wav"}, "abc"},
      {{"--mode", "robot36", "--lpm", "120", "a.wav"}, "--lpm"},
      {{"--clock-ppm", "20000", "a.wav"}, "20000"},
      {{"--clock-ppm", "1e999", "a.wav"}, "1e999"},
      {{"--clock-ppm", "nan", "a.wav"}, "nan"},
      {{"-j", "0", "a.wav"}, "-j"},
      {{"-j", "2.5", "a.wav"}, "2.5"},
      {{"--json=yes", "a.wav"}, "--json"},
      {{"--rx-device", "a.wav"}, "a.wav"},
      {{"--keep-days", "0", "a.wav"}, "--keep-days"},
      {{"--keep-partial-days", "x", "a.wav"}, "x"},
      {{"--serve=70000"}, "70000"},
      {{"--serve=::1:80"}, "::1:80"},
      {{"--serve", "--no-log"}, "--no-log"},
      {{"--no-log", "--keep-days", "3", "a.wav"}, "--no-log"},
      {{"-", "a.wav"}, "a.wav"},
      {{"-", "-"}, "only once"},
      {{"--name", "x", "a.wav"}, "--name x"},
      {{"--udp", "7355", "--json", "--name", "x"}, "--name x"},
      {{"--udp", "7355", "--name", "x", "--name", "y"}, "--name y"},
      {{"--udp", "7355", "--name", ""}, "--name"},
      {{"--udp", "7355", "--name", "a\x1b[2Jb"}, "control character"},
      {{"--udp", "7355", "--udp", "127.0.0.2:7355"}, "udp-7355"},
      {{"--udp", "1", "--name", "rx", "--rx-device", "--name", "rx"}, "named rx"},
      {{"--udp", "0"}, "--udp 0"},
      {{"--udp", "host:"}, "--udp host:"},
      {{"--raw", "4000", "a.raw"}, "4000"},
      {{"--raw", "48000", "--rx-device"}, "--raw"},
      {{"--on-picture", "", "a.wav"}, "--on-picture"},
      {{"--levels", "bright", "a.wav"}, "bright"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.args);
      // Reached only when nothing was thrown; without it an accepted bad command line would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.args);
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      // The message must stay on one line, as the program reports a fault in a single line.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace morvik::decode_app
