#pragma once
// The command line: `morvik [options] [station text...]`. Words that are not options form the
// station identification text; the options belong to the platform layer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/box/box_settings.h"
#include "platform/box/registers.h"
#include "platform/input/command_line.h"

namespace morvik {

// The box's part (--rx, --tx, --rx-device, --tx-device, --tx-rate, --clock-ppm, --sync) is its
// settings as they are.
struct Options : BoxSettings {
  std::uint16_t port = kDefaultPortBase;
  bool headless = false;
  std::optional<std::string> keys;
  std::optional<std::string> keys_file;
  std::optional<std::string> snapshot;
  std::optional<std::string> snapshot_dir;
  std::optional<double> speed;  // default: 0 headless, 1 in the window
  std::optional<double> start_time;  // --time HH:MM[:SS]: time of day at start (seconds)
  bool help = false;
  bool version = false;
  bool list_devices = false;
  std::string station_text;  // the non-option words joined by single blanks, in Latin-1

  double EffectiveSpeed() const { return speed ? *speed : (headless ? 0.0 : 1.0); }
};

// Throws UsageError with a one-line message naming the faulty option.
Options ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace morvik
