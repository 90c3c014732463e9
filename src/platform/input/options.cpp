/*
 * Builds the program's Options from its command line and holds the help text. ParseCommandLine
 * draws words from an ArgReader and stores each option's value straight into the result, while
 * operands are set aside and joined into the station text after the loop. Values with a fixed
 * range or choice are checked on the spot, and a bad one throws UsageError, so the caller never
 * receives half-filled Options. File and device names are only stored here, not opened.
 */
#include "platform/input/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/input/latin1.h"

namespace morvik {
namespace {

constexpr double kMinPacedSpeed = 0.001, kMaxSpeed = 1e6;

// Gives seconds since midnight: "13:45:30" becomes 46800 + 2700 + 30 = 49530. With HH:MM the
// seconds stay 0.
double ParseTime(const std::string& text) {
  int h = 0, m = 0, s = 0;
  char extra = 0;
  // The trailing %c catches text after the seconds: "12:30:15x" converts four items and is refused
  // below.
  const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra);
  if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
    throw UsageError("--time " + text + ": a time of day as HH:MM or HH:MM:SS");
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> words;
  // With this setting an unlisted single-dash word such as "-p" joins the station text, while an
  // unlisted double-dash word still ends in Unknown.
  ArgReader arg(args, {.flags = {"-h"}, .with_value = {}, .other_dash_words_are_operands = true});
  while (arg.Next()) {
    if (arg.IsOperand()) {
      words.push_back(arg.Word());
      continue;
    }
    // The two device options look only at a value after '=', so in "--rx-device foo" the word foo
    // stays an operand and an empty name is stored.
    if (arg.Is("--rx")) o.rx_file = arg.Value();
    else if (arg.Is("--tx")) o.tx_file = arg.Value();
    else if (arg.Is("--rx-device")) o.rx_device = arg.InlineValue().value_or("");
    else if (arg.Is("--tx-device")) o.tx_device = arg.InlineValue().value_or("");
    else if (arg.Is("--port")) {
      const std::string v = arg.Value();
      // The prefix and suffix are stripped from a copy, so "0x378", "378h" and "378" all read as
      // hexadecimal 378, while the fault message quotes the word as typed.
      std::string hex = v;
      if (hex.size() > 2 && (hex.compare(0, 2, "0x") == 0 || hex.compare(0, 2, "0X") == 0)) hex = hex.substr(2);
      if (!hex.empty() && (hex.back() == 'h' || hex.back() == 'H')) hex.pop_back();
      char* end = nullptr;
      const long p = std::strtol(hex.c_str(), &end, 16);
      // A lone "h" is empty by now and is refused first. strtol must also reach the end of the
      // text, so "378z" fails even though its digits name a listed base.
      if (hex.empty() || end != hex.c_str() + hex.size() || std::find(std::begin(kPortBases), std::end(kPortBases), p) == std::end(kPortBases))
        throw UsageError("--port " + v + ": the bases are 3BC, 378 and 278");
      o.port = static_cast<std::uint16_t>(p);
    } else if (arg.Is("--tx-rate")) {
      o.tx_rate = arg.Integer(8000, 192000);
    } else if (arg.Is("--headless")) { arg.NoValue(); o.headless = true; }
    else if (arg.Is("--keys")) o.keys = arg.Value();
    else if (arg.Is("--keys-file")) o.keys_file = arg.Value();
    else if (arg.Is("--snapshot")) o.snapshot = arg.Value();
    else if (arg.Is("--snapshot-dir")) o.snapshot_dir = arg.Value();
    else if (arg.Is("--speed")) {
      // Number has already refused NaN and infinities, so the plain comparisons below are enough.
      const double s = arg.Number();
      // Below a thousandth of real time the pacing's sleeps overflow; 0 is no pacing at all.
      if (s < 0 || (s > 0 && s < kMinPacedSpeed) || s > kMaxSpeed)
        throw UsageError("--speed " + arg.LastValue() + ": 0 (as fast as possible) or 0.001 to 1000000");
      o.speed = s;
    } else if (arg.Is("--clock-ppm")) {
      const double ppm = arg.Number();
      // The limit is on the magnitude and includes both ends: 100000 ppm is a correction of ten
      // percent.
      if (std::fabs(ppm) > 100000) throw UsageError("--clock-ppm " + arg.LastValue() + ": at most 100000 either way");
      o.clock_ppm = ppm;
    } else if (arg.Is("--sync")) {
      const std::string v = arg.Value();
      if (v != "plain" && v != "qualified") throw UsageError("--sync " + v + ": plain or qualified");
      // "qualified" stores false, so when the option is repeated the last one wins.
      o.plain_sync = v == "plain";
    } else if (arg.Is("--time")) o.start_time = ParseTime(arg.Value());
    else if (arg.Is("--help") || arg.Is("-h")) { arg.NoValue(); o.help = true; }
    else if (arg.Is("--version")) { arg.NoValue(); o.version = true; }
    else if (arg.Is("--list-devices")) { arg.NoValue(); o.list_devices = true; }
    else arg.Unknown();
  }
  // Each word is converted by itself and joined with one space: CQ and DE give "CQ DE". Spaces
  // inside a quoted argument are kept.
  for (std::size_t i = 0; i < words.size(); ++i) o.station_text += (i ? " " : "") + Latin1FromUtf8(words[i]);
  return o;
}

// Defaults, ranges and choices are written out by hand in this text, so a change to the parsing
// above has to be repeated here.
std::string UsageText() {
  return "Usage: morvik [options] [station text...]\n"
         "The picture station: receives and sends MORVIK fax, weather fax and SSTV through its\n"
         "interface box, from full-screen single-key menus. Words that are no option form the\n"
         "station identification text drawn into the SSTV pictures it sends (-- ends the options).\n"
         "\n"
         "Options:\n"
         "  --rx FILE            receive from a recording (any format libsndfile reads)\n"
         "  --rx-device[=NAME]   receive from a live capture device\n"
         "  --tx FILE            send into a 16-bit mono WAV file\n"
         "  --tx-rate HZ         sample rate of the --tx file (default 48000)\n"
         "  --tx-device[=NAME]   send to a live playback device\n"
         "  --port BASE          interface box base: 3BC, 378 (default) or 278\n"
         "  --clock-ppm N        correct a sound card whose sample rate is off by N ppm\n"
         "  --sync MODE          sync reading: qualified (default) or plain\n"
         "  --headless           no window\n"
         "  --keys TEXT          keyboard script: keys, {enter} {esc} {bs} {f1}..{f10}, {+N} waits N s\n"
         "  --keys-file FILE     keyboard script from a file\n"
         "  --snapshot FILE      PNG of the screen when the program ends\n"
         "  --snapshot-dir DIR   numbered PNG each time a menu or prompt waits for a key\n"
         "  --speed X            pace against the wall clock (0 = as fast as possible;\n"
         "                       default 0 headless, 1 in the window)\n"
         "  --time HH:MM[:SS]    time of day at start (default: the wall clock)\n"
         "  --list-devices       the capture and playback device names the program accepts\n"
         "  -h, --help, --version\n";
}

}  // namespace morvik
