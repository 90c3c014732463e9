#pragma once
// Everything above the platform layer reaches the machine through this one object: the virtual
// clock, the display, the keyboard, the parallel-port registers, the time of day, bell and exit.
// Files are reached through platform/files.h.
#include "platform/box/io_ports.h"
#include "platform/input/keyboard.h"
#include "platform/process.h"
#include "platform/screen/display.h"
#include "platform/time_of_day.h"
#include "platform/virtual_clock.h"

namespace morvik {

class Platform {
 public:
  explicit Platform(double start_time_of_day = -1.0)
      : keyboard(clock), ports(clock), time(clock, start_time_of_day) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  VirtualClock clock;
  Display display;
  Keyboard keyboard;
  IoPorts ports;
  TimeOfDay time;
  Process process;
};

}  // namespace morvik
