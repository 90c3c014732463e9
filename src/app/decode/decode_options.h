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

struct DecodeOptions {
  enum class Action { kDecode, kHelp, kVersion, kListModes, kListDevices };
  Action action = Action::kDecode;
  std::vector<std::string> files;
  bool live = false;                  // --rx-device
  std::string device;                 // its name; "" the default device
  std::filesystem::path out_dir = ".";
  bool json = false;
  std::string mode;                   // --mode; "" finds every kind
  int lpm = 0;                        // --lpm; 0 from the phasing
  std::optional<double> clock_ppm;    // --clock-ppm
  bool straighten = true;             // false with --no-slant
  int jobs = 1;                       // -j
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
