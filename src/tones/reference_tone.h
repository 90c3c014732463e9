#pragma once
// The 5-second 1500 Hz reference tone of the main menu.
#include <cstdint>

#include "shell/screen.h"

namespace morvik {

struct Station;

constexpr double kReferenceToneSeconds = 5.0;

// Main menu C: sends 1500 Hz (tone value 89) for 5 seconds of time of day, then the main menu.
Screen ReferenceTone(Station& station);

// The data-register write of the shell's steady tones; with InterfacePort 0 nothing is written.
void SendTone(Station& station, std::uint8_t value);

}  // namespace morvik
