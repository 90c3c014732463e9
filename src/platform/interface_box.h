#pragma once
// The software interface box: answers at one parallel-port base and turns recorded or live audio
// into the InterfaceClock and received levels, and tone values into audio.
#include <memory>

#include "platform/io_ports.h"

namespace morvik {

struct Options;
class VirtualClock;

// The box for the options' --rx/--tx/--rx-device/--tx-device, or nullptr when none is given
// (then no base answers, as on a PC with nothing plugged in). Throws SetupError naming a file
// or device that cannot be opened.
std::unique_ptr<PortDevice> CreateInterfaceBox(const Options& options, VirtualClock& clock);

}  // namespace morvik
