#pragma once
// The interface probe: looks for the box's clock on each of kPortBases (3BCh, 378h, 278h) in turn.
#include <cstdint>

namespace morvik {

struct Station;

constexpr int kProbeReadsPerBlock = 500;

// True when status bit 3 is seen set within 500 reads and then clear within 500 more.
bool InterfaceProbe(Station& station, std::uint16_t base);
// The probe screen and, when no base answers, the error screen with T, C and Q. Sets
// station.interface_port; ends the program on Q.
void RunProbeScreen(Station& station);

}  // namespace morvik
