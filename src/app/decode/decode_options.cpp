/*
 * Turns the command line into a DecodeOptions value or throws UsageError with the text to show.
 * ParseDecodeOptions walks the arguments once, checking each value as it arrives, and checks
 * combinations only after the last one, because options may come in any order. The number and
 * address parsers accept a text as a whole or not at all. SourceName supplies the name a live
 * source goes by, which must differ between sources.
 */
#include "app/decode/decode_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace morvik::decode_app {
namespace {

bool IsOneOf(const std::string& value, std::span<const std::string> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// Accepts a text only if strtod consumes all of it, so "12x" is refused. The option name is there
// for the message alone.
double ParseNumber(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then stops at the terminator just as it does
  // after a full number. strtod also accepts "inf" and "nan", which isfinite turns away.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError(option + " " + text + ": not a number");
  return v;
}

// Goes through ParseNumber, so "60.0" and "1e3" count as whole numbers while "2.5" does not.
int ParseInteger(const std::string& option, const std::string& text) {
  const double v = ParseNumber(option, text);
  // The bound keeps the cast below within the range of int; converting a larger double would be
  // undefined.
  if (v != std::floor(v) || std::abs(v) > 1e9) throw UsageError(option + " " + text + ": not a whole number");
  return static_cast<int>(v);
}

}  // namespace

// Accepts PORT, HOST:PORT or [IPv6]:PORT. The two outputs are written only on success, so a caller
// may pass fields that hold defaults and find them unchanged after a refusal. The host is not
// looked up or checked here.
bool ParseServeAddress(const std::string& text, std::string& address, int& port) {
  std::string host, digits = text;
  if (!text.empty() && text.front() == '[') {  // [IPv6]:PORT
    const auto close = text.find("]:");
    if (close == std::string::npos) return false;
    // For "[::1]:8080" the closing pair is found at 4, which gives the host "::1" and the digits
    // "8080".
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    // Splits at the last colon, so "::1:8080" leaves "::1" as host and the next check refuses it.
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  // Five digits at most keep stoi from overflowing, and the digit test rules out the signs and
  // spaces it would accept.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int p = std::stoi(digits);
  if (p > 65535) return false;  // 0: any free port (the line printed names it)
  // A colon promises a host, so ":8080" and "[]:8080" are refused, while a bare "8080" goes on to
  // the default address.
  if (text.find(':') != std::string::npos && host.empty()) return false;
  address = host.empty() ? kDefaultServeAddress : host;
  port = p;
  return true;
}

// A name given with --name wins; otherwise the name is derived from the kind. The UDP name holds
// the port but not the address, so two sources on one port and different addresses collide until
// one is named.
std::string SourceName(const LiveSource& source) {
  if (!source.name.empty()) return source.name;
  switch (source.kind) {
    case LiveSource::Kind::kDevice: return source.device.empty() ? "default" : source.device;
    case LiveSource::Kind::kUdp: return "udp-" + std::to_string(source.port);
    case LiveSource::Kind::kStandardInput: return "stdin";
  }
  // Reached only for a value outside the enumerators, since each case above returns.
  return "";
}

// The limits, defaults and choices below are plain text, not built from the constants the parser
// checks against, so a change to either must be carried over to the other.
std::string DecodeUsage() {
  return "Usage: morvik-decode [options] FILE...\n"
         "  or:  morvik-decode [options] SOURCE [--name NAME]...\n"
         "  or:  morvik-decode --serve[=[ADDR:]PORT] --out DIR\n"
         "Finds every SSTV picture, weather chart and MORVIK fax picture in recordings (or in live\n"
         "audio, until interrupted) and writes each as a PNG.\n"
         "\n"
         "Live sources, as many as wanted, each decoded on its own:\n"
         "  -                   standard input: a WAV, FLAC or Ogg stream, or raw PCM with --raw\n"
         "  --rx-device[=NAME]  a capture device (the default one without =NAME)\n"
         "  --udp [ADDR:]PORT   audio datagrams, 16-bit little-endian mono PCM at 48000 Hz or the\n"
         "                      --raw rate (ADDR defaults to 127.0.0.1)\n"
         "  --name NAME         right after a source: its name in file names, reports and the log\n"
         "                      (default: the device, udp-PORT, stdin)\n"
         "  --raw RATE          recordings, - and --udp are headerless 16-bit little-endian mono\n"
         "                      PCM at RATE Hz\n"
         "  --on-picture PROGRAM  run PROGRAM after each saved picture, with the PNG's path as its\n"
         "                      argument and the picture's JSON on its standard input\n"
         "\n"
         "Options:\n"
         "  --out DIR           where the pictures go (default: the current directory)\n"
         "  --json              one JSON object a picture instead of the text line\n"
         "  --mode NAME         decode only this mode, found from its line syncs (see --list-modes)\n"
         "  --lpm N             chart lines per minute: 60, 90, 120 or 240 (default: from the phasing)\n"
         "  --list-modes        the modes, their picture sizes and time on the air\n"
         "  --list-devices      the sound cards --rx-device=NAME accepts\n"
         "  --clock-ppm N       the sound card's known clock error, instead of measuring it\n"
         "  --no-slant          keep the raw line timing (no straightening)\n"
         "  --levels auto|studio|full  the luminance scale of the Robot, PD and MP/MR/ML senders\n"
         "                      (default auto: told per picture, studio when it cannot tell)\n"
         "  -j N                decode on N threads: N recordings at once, and a recording\n"
         "                      over a quarter of an hour cut into stretches over the threads\n"
         "                      the recordings leave free (the same pictures and reports as\n"
         "                      one thread gives)\n"
         "  --window            show each picture building up\n"
         "  --no-log            leave nothing but the PNGs (no pictures.db, no thumbnails)\n"
         "  --keep-days N       remove pictures (files and log rows) older than N days\n"
         "  --keep-partial-days N  remove pictures under 95 % complete older than N days\n"
         "  --serve[=[ADDR:]PORT]  serve the live view and the gallery (default 127.0.0.1:8273);\n"
         "                      keeps serving after the inputs end, until interrupted\n"
         "  -h, --help, --version  print and exit\n"
         "\n"
         "Pictures are named <recording>-<NN>-<mode>.png (standard input: <name>-<NN>-<mode>.png;\n"
         "devices and ports: [<name>-]<YYYYMMDD-HHMMSS>-<mode>.png, UTC, the name given with --name\n"
         "or with several sources); a live stream that stalls or ends is reported on standard error;\n"
         "an existing file is never replaced. A recording with no picture is named on standard\n"
         "error (\"no picture in FILE\"); long recordings show their progress on a terminal.\n"
         "Exit status: 0 every input read, 1 a picture or the report could not be written or the\n"
         "device stopped, 2 a bad option, recording, device or folder.\n";
}

// The caller supplies the SSTV mode names, so this parser does not depend on the mode table. A
// returned kDecode result has passed the combination checks at the end; the other actions skip
// them.
DecodeOptions ParseDecodeOptions(const std::vector<std::string>& args, std::span<const std::string> sstv_modes) {
  DecodeOptions o;
  // Lets --name apply only to the source directly before it. kName is kept apart from kOther so
  // that a second --name for one source gets its own message.
  enum class Before { kOther, kSource, kName } before = Before::kOther;  // what the last argument gave
  auto of_kind = [](LiveSource::Kind kind) {
    LiveSource s;
    s.kind = kind;
    return s;
  };
  // Every source goes through here, so that the list and the state that --name depends on change
  // together.
  auto add_source = [&](LiveSource source) {
    o.sources.push_back(std::move(source));
    before = Before::kSource;
  };
  ArgReader reader(args, {.flags = {"-h"}, .with_value = {"-j"}});
  while (reader.Next()) {
    // Reads the previous state and resets it in one step, so any argument in between breaks the
    // link: "- --json --name x" is refused.
    const Before last = std::exchange(before, Before::kOther);
    // A lone "-" counts as an operand, so it must be caught before the general operand case below
    // would file it as a recording.
    if (reader.IsOperand() && reader.Word() == "-") {
      if (std::any_of(o.sources.begin(), o.sources.end(),
                      [](const LiveSource& s) { return s.kind == LiveSource::Kind::kStandardInput; }))
        throw UsageError("-: standard input can be read only once");
      add_source(of_kind(LiveSource::Kind::kStandardInput));
      continue;
    }
    if (reader.IsOperand()) {
      o.files.push_back(reader.Word());
      continue;
    }
    // "--name=value" or "--name value"; "-jN" or "-j N".
    const std::string name = reader.Word();
    // Kept apart from the value, because --rx-device and --serve behave differently with no value
    // than with an empty one or one given as a separate word.
    const bool has_inline = reader.InlineValue().has_value();
    const std::string inline_value = reader.InlineValue().value_or("");
    auto value = [&]() -> std::string { return reader.Value(); };
    auto no_value = [&] { reader.NoValue(); };
    if (name == "--help" || name == "-h") {
      no_value();
      o.action = DecodeOptions::Action::kHelp;
    } else if (name == "--version") {
      no_value();
      o.action = DecodeOptions::Action::kVersion;
    } else if (name == "--list-modes") {
      no_value();
      o.action = DecodeOptions::Action::kListModes;
    } else if (name == "--list-devices") {
      no_value();
      o.action = DecodeOptions::Action::kListDevices;
    } else if (name == "--rx-device") {
      LiveSource device = of_kind(LiveSource::Kind::kDevice);
      // The device name is taken only after '='. The word that follows a bare --rx-device is left
      // alone and read as an argument of its own.
      device.device = has_inline ? inline_value : "";
      add_source(std::move(device));
    } else if (name == "--udp") {
      const std::string text = value();
      LiveSource udp = of_kind(LiveSource::Kind::kUdp);
      // The address parser allows port 0, which suits a server that may take any free port, but a
      // sender needs a known port to aim at.
      if (!ParseServeAddress(text, udp.address, udp.port) || udp.port == 0)
        throw UsageError("--udp " + text + ": needs [ADDR:]PORT, a port of 1..65535");
      add_source(std::move(udp));
    } else if (name == "--name") {
      const std::string text = value();
      if (last == Before::kName) throw UsageError("--name " + text + ": that source has its name already");
      if (last != Before::kSource)
        throw UsageError("--name " + text + ": names the source just before it (-, --rx-device or --udp)");
      // The length is counted in bytes. Bytes from 0x80 up pass, so UTF-8 names are possible; the
      // message runs the refused name through PrintableLine because it may hold control
      // characters.
      if (text.empty() || text.size() > kLongestSourceName ||
          std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw UsageError("--name " + PrintableLine(text) + ": 1 to " + std::to_string(kLongestSourceName) +
                         " characters, none of them a control character");
      // The last source is the right one, because the check above proved that the previous
      // argument added it.
      o.sources.back().name = text;
      before = Before::kName;
    } else if (name == "--raw") {
      const std::string text = value();
      // A rate of 0 stands for no --raw, which the checks after the loop rely on.
      o.raw_rate = ParseInteger("--raw", text);
      if (o.raw_rate < kMinRawRate || o.raw_rate > kMaxRawRate)
        throw UsageError("--raw " + text + ": a sample rate of " + std::to_string(kMinRawRate) + ".." +
                         std::to_string(kMaxRawRate) + " Hz");
    } else if (name == "--on-picture") {
      o.on_picture = value();
      if (o.on_picture.empty()) throw UsageError("--on-picture: needs a program");
    } else if (name == "--out") {
      const std::string dir = value();
      if (dir.empty()) throw UsageError("--out: needs a folder");
      o.out_dir = dir;
    } else if (name == "--json") {
      no_value();
      o.json = true;
    } else if (name == "--mode") {
      o.mode = value();
      // The mode is compared exactly below, so lower-casing it here lets --mode accept any letter
      // case.
      std::transform(o.mode.begin(), o.mode.end(), o.mode.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (o.mode != kWefaxMode && o.mode != kMorvikFaxMode && !IsOneOf(o.mode, sstv_modes))
        throw UsageError("--mode " + o.mode + ": no such mode (see --list-modes)");
    } else if (name == "--lpm") {
      const std::string text = value();
      o.lpm = ParseInteger("--lpm", text);
      // Only the listed rates pass, which leaves 0 free to mean that the rate was not given.
      if (std::find(std::begin(kChartLineRates), std::end(kChartLineRates), o.lpm) == std::end(kChartLineRates))
        throw UsageError("--lpm " + text + ": 60, 90, 120 or 240");
    } else if (name == "--clock-ppm") {
      const std::string text = value();
      const double ppm = ParseNumber("--clock-ppm", text);
      if (std::abs(ppm) > kMaxClockPpm) throw UsageError("--clock-ppm " + text + ": within -10000..10000");
      o.clock_ppm = ppm;
    } else if (name == "--no-slant") {
      no_value();
      // Stored the positive way round: straightening is on unless this option clears it.
      o.straighten = false;
    } else if (name == "--levels") {
      o.levels = value();
      if (o.levels != "auto" && o.levels != "studio" && o.levels != "full")
        throw UsageError("--levels needs auto, studio or full, not '" + o.levels + "'");
    } else if (name == "-j" || name == "--jobs") {
      const std::string text = value();
      o.jobs = ParseInteger("-j", text);
      if (o.jobs < 1 || o.jobs > kMaxJobs) throw UsageError("-j " + text + ": 1.." + std::to_string(kMaxJobs));
    } else if (name == "--stretch" || name == "--lead-in") {
      // Not in --help: short stretches and lead-ins, so that tests cut short recordings.
      const std::string text = value();
      const double seconds = ParseNumber(name, text);
      // Written as a negated range, so that a value for which the comparisons fail is refused.
      if (!(seconds >= 1 && seconds <= 1e6)) throw UsageError(name + " " + text + ": seconds, 1 or more");
      (name == "--stretch" ? o.stretch_s : o.lead_in_s) = seconds;
    } else if (name == "--window") {
      no_value();
      o.window = true;
    } else if (name == "--no-log") {
      no_value();
      o.log = false;
    } else if (name == "--keep-days" || name == "--keep-partial-days") {
      const std::string text = value();
      const int days = ParseInteger(name, text);
      // At least one day is required, so a value above 0 later means that the option was given.
      if (days < 1 || days > kMaxKeepDays) throw UsageError(name + " " + text + ": a number of days from 1");
      (name == "--keep-days" ? o.keep_days : o.keep_partial_days) = days;
    } else if (name == "--serve") {
      o.serve = true;
      // The address comes with '=', or as the next argument when that reads as one (a recording
      // named like a port is given as ./8080).
      std::string text;
      // Peek only looks; Skip consumes the word once it has parsed as an address. "--serve 8080"
      // therefore uses both words, while "--serve a.wav" keeps the default address and leaves
      // a.wav as a recording.
      if (has_inline) text = inline_value;
      else if (const std::string* next = reader.Peek(); next && ParseServeAddress(*next, o.serve_address, o.serve_port))
        reader.Skip();
      // An inline value can only be meant as an address, so a bad or empty one is an error here,
      // unlike a following word that does not parse.
      if (has_inline && !ParseServeAddress(text, o.serve_address, o.serve_port))
        throw UsageError("--serve " + text + ": needs [ADDR:]PORT");
    } else {
      reader.Unknown();
    }
  }
  // Help, version and the lists need no input, so the checks below do not apply to them. With
  // several such options the last one decides.
  if (o.action != DecodeOptions::Action::kDecode) return o;
  o.live = !o.sources.empty();
  if (o.live && !o.files.empty())
    throw UsageError("live sources (-, --rx-device, --udp): take no recordings beside them (" + o.files.front() + ")");
  // Serving alone is a valid run: the gallery can be shown with no input to decode.
  if (!o.live && o.files.empty() && !o.serve)
    throw UsageError("no recording: give one or more, or a live source: -, --rx-device, --udp (see --help)");
  // Compares the names in effect, not only those given: two bare --rx-device options are both
  // "default" and are refused until one is named.
  for (std::size_t a = 0; a < o.sources.size(); ++a)
    for (std::size_t b = a + 1; b < o.sources.size(); ++b)
      if (SourceName(o.sources[a]) == SourceName(o.sources[b]))
        throw UsageError("--name: two sources are named " + PrintableLine(SourceName(o.sources[a])) +
                         " (give each its own)");
  // Tells whether some input can be headerless: a recording, standard input or UDP. With devices
  // alone, or only --serve, --raw would have nothing to act on and is refused.
  const bool raw_read = !o.files.empty() || std::any_of(o.sources.begin(), o.sources.end(), [](const LiveSource& s) {
    return s.kind != LiveSource::Kind::kDevice;
  });
  if (o.raw_rate != 0 && !raw_read) throw UsageError("--raw: for recordings, - and --udp; a capture device has its own rate");
  if (o.serve && !o.log) throw UsageError("--serve: shows the picture log, which --no-log leaves out");
  // Old pictures are removed by way of their log rows, so an age limit without the log is refused
  // instead of being quietly ignored.
  if (!o.log && (o.keep_days > 0 || o.keep_partial_days > 0))
    throw UsageError("--keep-days, --keep-partial-days: act on the picture log, which --no-log leaves out");
  // Needs the final mode, so it waits until here: --lpm may come before --mode on the command
  // line.
  if (o.lpm != 0 && !o.FaxWanted()) throw UsageError("--lpm: for charts only; --mode " + o.mode + " is an SSTV mode");
  return o;
}

}  // namespace morvik::decode_app
