#include "app/decode/decode_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace morvik::decode_app {
namespace {

bool IsOneOf(const std::string& value, std::span<const std::string> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

double ParseNumber(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError(option + " " + text + ": not a number");
  return v;
}

int ParseInteger(const std::string& option, const std::string& text) {
  const double v = ParseNumber(option, text);
  if (v != std::floor(v) || std::abs(v) > 1e9) throw UsageError(option + " " + text + ": not a whole number");
  return static_cast<int>(v);
}

}  // namespace

bool ParseServeAddress(const std::string& text, std::string& address, int& port) {
  std::string host, digits = text;
  if (!text.empty() && text.front() == '[') {  // [IPv6]:PORT
    const auto close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    digits = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    digits = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs its brackets
  }
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int p = std::stoi(digits);
  if (p < 1 || p > 65535) return false;
  if (text.find(':') != std::string::npos && host.empty()) return false;
  address = host.empty() ? kDefaultServeAddress : host;
  port = p;
  return true;
}

std::string DecodeUsage() {
  return "Usage: morvik-decode [options] FILE...\n"
         "       morvik-decode [options] --rx-device[=NAME]\n"
         "       morvik-decode --serve[=[ADDR:]PORT] --out DIR\n"
         "Finds every SSTV picture, weather chart and MORVIK fax picture in recordings (or on a\n"
         "sound card, until interrupted) and writes each as a PNG.\n"
         "\n"
         "  --rx-device[=NAME]  watch a capture device (the default one without =NAME)\n"
         "  --out DIR           where the pictures go (default: the current directory)\n"
         "  --json              one JSON object a picture instead of the text line\n"
         "  --mode NAME         decode only this mode, found from its line syncs (see --list-modes)\n"
         "  --lpm N             chart lines per minute: 60, 90, 120 or 240 (default: from the phasing)\n"
         "  --list-modes        the modes, their picture sizes and time on the air\n"
         "  --list-devices      the sound cards --rx-device=NAME accepts\n"
         "  --clock-ppm N       the sound card's known clock error, instead of measuring it\n"
         "  --no-slant          keep the raw line timing (no straightening)\n"
         "  -j N                decode N recordings at once\n"
         "  --window            show each picture building up\n"
         "  --no-log            leave nothing but the PNGs (no pictures.db, no thumbnails)\n"
         "  --keep-days N       remove pictures (files and log rows) older than N days\n"
         "  --keep-partial-days N  remove pictures under 95 % complete older than N days\n"
         "  --serve[=[ADDR:]PORT]  serve the live view and the gallery (default 127.0.0.1:8273);\n"
         "                      keeps serving after the inputs end, until interrupted\n"
         "  -h, --help, --version  print and exit\n"
         "\n"
         "Pictures are named <recording>-<NN>-<mode>.png (live: <YYYYMMDD-HHMMSS>-<mode>.png, UTC);\n"
         "an existing file is never replaced. A recording with no picture is named on standard\n"
         "error (\"no picture in FILE\"); long recordings show their progress on a terminal.\n"
         "Exit status: 0 every input read, 1 a picture or the report could not be written or the\n"
         "device stopped, 2 a bad option, recording, device or folder.\n";
}

DecodeOptions ParseDecodeOptions(const std::vector<std::string>& args, std::span<const std::string> sstv_modes) {
  DecodeOptions o;
  ArgReader reader(args, {.flags = {"-h"}, .with_value = {"-j"}});
  while (reader.Next()) {
    if (reader.IsOperand()) {
      o.files.push_back(reader.Word());
      continue;
    }
    // "--name=value" or "--name value"; "-jN" or "-j N".
    const std::string name = reader.Word();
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
      o.live = true;
      o.device = has_inline ? inline_value : "";
    } else if (name == "--out") {
      const std::string dir = value();
      if (dir.empty()) throw UsageError("--out: needs a folder");
      o.out_dir = dir;
    } else if (name == "--json") {
      no_value();
      o.json = true;
    } else if (name == "--mode") {
      o.mode = value();
      if (o.mode != kWefaxMode && o.mode != kMorvikFaxMode && !IsOneOf(o.mode, sstv_modes))
        throw UsageError("--mode " + o.mode + ": no such mode (see --list-modes)");
    } else if (name == "--lpm") {
      const std::string text = value();
      o.lpm = ParseInteger("--lpm", text);
      if (std::find(std::begin(kChartLineRates), std::end(kChartLineRates), o.lpm) == std::end(kChartLineRates))
        throw UsageError("--lpm " + text + ": 60, 90, 120 or 240");
    } else if (name == "--clock-ppm") {
      const std::string text = value();
      const double ppm = ParseNumber("--clock-ppm", text);
      if (std::abs(ppm) > kMaxClockPpm) throw UsageError("--clock-ppm " + text + ": within -10000..10000");
      o.clock_ppm = ppm;
    } else if (name == "--no-slant") {
      no_value();
      o.straighten = false;
    } else if (name == "-j" || name == "--jobs") {
      const std::string text = value();
      o.jobs = ParseInteger("-j", text);
      if (o.jobs < 1 || o.jobs > kMaxJobs) throw UsageError("-j " + text + ": 1.." + std::to_string(kMaxJobs));
    } else if (name == "--window") {
      no_value();
      o.window = true;
    } else if (name == "--no-log") {
      no_value();
      o.log = false;
    } else if (name == "--keep-days" || name == "--keep-partial-days") {
      const std::string text = value();
      const int days = ParseInteger(name, text);
      if (days < 1 || days > kMaxKeepDays) throw UsageError(name + " " + text + ": a number of days from 1");
      (name == "--keep-days" ? o.keep_days : o.keep_partial_days) = days;
    } else if (name == "--serve") {
      o.serve = true;
      // The address comes with '=', or as the next argument when that reads as one (a recording
      // named like a port is given as ./8080).
      std::string text;
      if (has_inline) text = inline_value;
      else if (const std::string* next = reader.Peek(); next && ParseServeAddress(*next, o.serve_address, o.serve_port))
        reader.Skip();
      if (has_inline && !ParseServeAddress(text, o.serve_address, o.serve_port))
        throw UsageError("--serve " + text + ": needs [ADDR:]PORT");
    } else {
      reader.Unknown();
    }
  }
  if (o.action != DecodeOptions::Action::kDecode) return o;
  if (o.live && !o.files.empty()) throw UsageError("--rx-device: takes no recordings beside it (" + o.files.front() + ")");
  if (!o.live && o.files.empty() && !o.serve)
    throw UsageError("no recording: give one or more, or --rx-device (see --help)");
  if (o.serve && !o.log) throw UsageError("--serve: shows the picture log, which --no-log leaves out");
  if (!o.log && (o.keep_days > 0 || o.keep_partial_days > 0))
    throw UsageError("--keep-days, --keep-partial-days: act on the picture log, which --no-log leaves out");
  if (o.lpm != 0 && !o.FaxWanted()) throw UsageError("--lpm: for charts only; --mode " + o.mode + " is an SSTV mode");
  return o;
}

}  // namespace morvik::decode_app
