#pragma once
// What the interface box is made from: its audio ends and how it reads them. Filled from the
// command line; the box knows nothing of how.
#include <optional>
#include <string>

namespace morvik {

struct BoxSettings {
  std::optional<std::string> rx_file;
  std::optional<std::string> tx_file;
  std::optional<std::string> rx_device;  // "" = the default capture device
  std::optional<std::string> tx_device;  // "" = the default playback device
  int tx_rate = 48000;
  double clock_ppm = 0.0;
  bool plain_sync = false;  // --sync plain: the sync reading without qualification and flywheel
};

}  // namespace morvik
