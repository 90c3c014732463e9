#pragma once
// The interface probe: looks for the box's clock on 3BCh, 378h and 278h, in this order.
#include <cstdint>

namespace morvik {

struct Station;

constexpr std::uint16_t kProbeBases[] = {0x3BC, 0x378, 0x278};
constexpr int kProbeReadsPerBlock = 500;

// True when status bit 3 is seen set within 500 reads and then clear within 500 more.
bool InterfaceProbe(Station& station, std::uint16_t base);
// The probe screen and, when no base answers, the error screen with T, C and Q. Sets
// station.interface_port; ends the program on Q.
void RunProbeScreen(Station& station);

}  // namespace morvik
