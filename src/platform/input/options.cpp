/*
 * Turns the argument list into an Options object, or throws UsageError at the first bad option.
 * ParseCommandLine walks the arguments once: those that start with two dashes set fields, with
 * small helpers to fetch a value or refuse one, and the other words are gathered and joined into
 * the station text at the end. A value option given twice keeps the later value.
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

double ParseNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // strtod stops at the first character it can't use, so an end pointer short of the text's end
  // exposes input such as 10x. It also accepts inf and nan, which the isfinite test turns away.
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
    throw UsageError("bad value for " + option + ": '" + text + "'");
  return v;
}

double ParseTime(const std::string& text) {
  int h = 0, m = 0, s = 0;
  char extra = 0;
  // n counts the fields read: 2 for HH:MM, where s keeps its 0, 3 with seconds, and 4 when a
  // character follows the seconds, which the test below refuses.
  const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra);
  if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
    throw UsageError("bad value for --time: '" + text + "' (expected HH:MM or HH:MM:SS)");
  // 07:30 gives 7 * 3600 + 30 * 60 = 27000 seconds after midnight.
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> words;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A word with a single dash counts as station text, and so does everything after a bare --.
    if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      words.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string name = a, inline_value;
    bool has_inline = false;
    // Splits at the first '=', so a value may itself contain further ones.
    if (const auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
      has_inline = true;
    }
    // Without an inline value this consumes the next argument by advancing i, whatever that
    // argument looks like; call it at most once per option.
    auto value = [&]() -> std::string {
      if (has_inline) return inline_value;
      if (i + 1 >= args.size()) throw UsageError("missing value for " + name);
      return args[++i];
    };
    auto no_value = [&] {
      if (has_inline) throw UsageError(name + " takes no value");
    };
    // The two device options take a name only after '=', since the name is optional: in
    // "--rx-device ABC" the word ABC goes to the station text.
    if (name == "--rx") o.rx_file = value();
    else if (name == "--tx") o.tx_file = value();
    else if (name == "--rx-device") o.rx_device = has_inline ? inline_value : "";
    else if (name == "--tx-device") o.tx_device = has_inline ? inline_value : "";
    else if (name == "--port") {
      const std::string v = value();
      std::string hex = v;
      // Strips the usual marks of hexadecimal, so 0x378, 378h and 378 all mean the same base.
      if (hex.size() > 2 && (hex.compare(0, 2, "0x") == 0 || hex.compare(0, 2, "0X") == 0)) hex = hex.substr(2);
      if (!hex.empty() && (hex.back() == 'h' || hex.back() == 'H')) hex.pop_back();
      char* end = nullptr;
      const long p = std::strtol(hex.c_str(), &end, 16);
      // The lookup uses the full long, before the cast to 16 bits: 10378 hex is refused here
      // instead of being cut down to 378.
      if (hex.empty() || end != hex.c_str() + hex.size() || std::find(std::begin(kPortBases), std::end(kPortBases), p) == std::end(kPortBases))
        throw UsageError("bad value for --port: '" + v + "' (expected 3BC, 378 or 278)");
      o.port = static_cast<std::uint16_t>(p);
    } else if (name == "--tx-rate") {
      const double r = ParseNumber(name, value());
      // Only whole rates pass, so the cast to int below loses nothing.
      if (r < 8000 || r > 192000 || r != std::floor(r)) throw UsageError("bad value for --tx-rate (8000..192000 Hz)");
      o.tx_rate = static_cast<int>(r);
    } else if (name == "--headless") { no_value(); o.headless = true; }
    else if (name == "--keys") o.keys = value();
    else if (name == "--keys-file") o.keys_file = value();
    else if (name == "--snapshot") o.snapshot = value();
    else if (name == "--snapshot-dir") o.snapshot_dir = value();
    else if (name == "--speed") {
      const double s = ParseNumber(name, value());
      // Below a thousandth of real time the pacing's sleeps overflow; 0 is no pacing at all.
      if (s < 0 || (s > 0 && s < kMinPacedSpeed) || s > kMaxSpeed)
        throw UsageError("bad value for --speed (0 = as fast as possible, or 0.001 to 1000000)");
      o.speed = s;
    } else if (name == "--clock-ppm") {
      const double ppm = ParseNumber(name, value());
      if (std::fabs(ppm) > 100000) throw UsageError("bad value for --clock-ppm (at most 100000 either way)");
      o.clock_ppm = ppm;
    } else if (name == "--sync") {
      const std::string v = value();
      if (v != "plain" && v != "qualified") throw UsageError("bad value for --sync: '" + v + "' (expected plain or qualified)");
      o.plain_sync = v == "plain";
    } else if (name == "--time") o.start_time = ParseTime(value());
    else if (name == "--help") { no_value(); o.help = true; }
    else if (name == "--version") { no_value(); o.version = true; }
    else if (name == "--list-devices") { no_value(); o.list_devices = true; }
    else throw UsageError("unknown option " + name);
  }
  // Only the station text is converted to Latin-1 here; file names and key scripts are stored as
  // they were given.
  for (std::size_t i = 0; i < words.size(); ++i) o.station_text += (i ? " " : "") + Latin1FromUtf8(words[i]);
  return o;
}

std::string UsageText() {
  return "usage: morvik [options] [station text...]\n"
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
         "  --help, --version\n";
}

}  // namespace morvik
