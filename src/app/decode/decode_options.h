#pragma once
// morvik-decode's command line.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/input/command_line.h"

namespace morvik::decode_app {

using morvik::UsageError;

inline constexpr const char* kWefaxMode = "wefax";
inline constexpr const char* kMorvikFaxMode = "morvik-fax";
inline constexpr int kChartLineRates[] = {60, 90, 120, 240};
inline constexpr double kMaxClockPpm = 10000.0;  // the decoders straighten up to 1 %
inline constexpr int kMaxJobs = 256;
inline constexpr const char* kDefaultServeAddress = "127.0.0.1";
inline constexpr int kDefaultServePort = 8273;  // 8073 is the web receivers' own
inline constexpr int kMaxKeepDays = 100000;
inline constexpr int kMinRawRate = 4800;      // twice the 2300 Hz white tone and the filter's edge
inline constexpr int kMaxRawRate = 1000000;
inline constexpr int kDefaultUdpRate = 48000; // what SDR programs send
inline constexpr std::size_t kLongestSourceName = 64;

// A live source of the run, in the order given.
struct LiveSource {
  enum class Kind { kDevice, kUdp, kStandardInput };
  Kind kind = Kind::kDevice;
  std::string device;                 // kDevice: its name; "" the default device
  std::string address;                // kUdp
  int port = 0;
  std::string name;                   // --name; "" for the default (SourceName)
};

// The name a source goes by in report lines, file names, the log and the gallery: --name, or
// the device ("default" for the default one), "udp-PORT", "stdin".
std::string SourceName(const LiveSource& source);

struct DecodeOptions {
  enum class Action { kDecode, kHelp, kVersion, kListModes, kListDevices };
  Action action = Action::kDecode;
  std::vector<std::string> files;
  bool live = false;                  // any live source: standard input, a device, a port
  std::vector<LiveSource> sources;    // -, --rx-device, --udp
  int raw_rate = 0;                   // --raw: headerless 16-bit PCM at this rate; 0 a file's own
  std::string on_picture;             // --on-picture PROGRAM
  std::filesystem::path out_dir = ".";
  bool json = false;
  std::string mode;                   // --mode; "" finds every kind
  int lpm = 0;                        // --lpm; 0 from the phasing
  std::optional<double> clock_ppm;    // --clock-ppm
  bool straighten = true;             // false with --no-slant
  std::string levels = "auto";        // --levels: "auto", "studio" or "full"
  int jobs = 1;                       // -j
  double stretch_s = 0;               // --stretch (tests): a long recording's stretches this long
  double lead_in_s = 0;               // --lead-in (tests): a stretch's decoders start this early
  bool window = false;
  bool log = true;                    // false with --no-log: nothing but the PNGs
  int keep_days = 0;                  // --keep-days; 0 keeps every picture
  int keep_partial_days = 0;          // --keep-partial-days
  bool serve = false;                 // --serve
  std::string serve_address = kDefaultServeAddress;
  int serve_port = kDefaultServePort;

  bool SstvWanted() const { return mode.empty() || (mode != kWefaxMode && mode != kMorvikFaxMode); }
  bool FaxWanted() const { return mode.empty() || mode == kWefaxMode || mode == kMorvikFaxMode; }
};

// `args` without the program name; `sstv_modes` are the names --mode takes besides the two
// fax modes. Throws UsageError.
DecodeOptions ParseDecodeOptions(const std::vector<std::string>& args, std::span<const std::string> sstv_modes);

std::string DecodeUsage();

// "[ADDR:]PORT" of --serve ("8080", "0.0.0.0:8080", "[::1]:8080"); false when `text` is not one.
bool ParseServeAddress(const std::string& text, std::string& address, int& port);

}  // namespace morvik::decode_app
