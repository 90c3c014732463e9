/*
 * Finds the interface by watching one status bit change. InterfaceProbe tests a single base
 * address; RunProbeScreen tries the bases in table order and stores the first that answers in the
 * station. If none does, the port becomes 0 and an error screen offers to test again, go on
 * without a port, or quit.
 */
#include "shell/probe.h"

#include <cstdio>

#include "engine/primitives.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {

bool InterfaceProbe(Station& station, std::uint16_t base) {
  IoPorts& ports = station.platform.ports;
  const auto status = static_cast<std::uint16_t>(base + kStatusRegister);
  // Both levels must be seen. A line that stays at one level sets only one of the flags, so it is
  // not taken for a running clock.
  bool seen_set = false, seen_clear = false;
  // Each read costs 1/32 tick of virtual time, so a block of 500 lasts over 15 clock periods.
  for (int i = 0; i < kProbeReadsPerBlock; ++i)
    if (ports.In(status) & kStatusClockBit) seen_set = true;
  // Neither loop stops early, so a probe makes 1,000 reads whatever it finds.
  for (int i = 0; i < kProbeReadsPerBlock; ++i)
    if (!(ports.In(status) & kStatusClockBit)) seen_clear = true;
  return seen_set && seen_clear;
}

void RunProbeScreen(Station& station) {
  Platform& p = station.platform;
  Display& d = p.display;
  for (;;) {
    d.SetMode(DisplayMode::kText80x25);
    d.Clear();
    CentredHeading(d, "<MORVIK PARALLEL PORT CHECK>");
    d.PrintLine();
    d.PrintLine();
    for (std::size_t i = 0; i < std::size(kPortBases); ++i) {
      char label[32];
      std::snprintf(label, sizeof label, "Port %04Xh: ", kPortBases[i]);
      d.Print(label);
      if (InterfaceProbe(station, kPortBases[i])) {
        // The first answer wins; the remaining bases are not read.
        station.interface_port = kPortBases[i];
        return;
      }
      d.PrintLine("No Interface");
      // A blank line separates the three results but does not follow the last.
      if (i < 2) d.PrintLine();
    }
    // Cleared before the question, so after <C> the station has no port, even if an earlier probe
    // had found one.
    station.interface_port = 0;
    p.process.Bell();
    d.Clear();
    CentredHeading(d, "<PARALLEL PORT INTERCONNECT ERROR>");
    static const char* const kLines[] = {
        "",
        "",
        "The program failed to find a fax-modified VXL Interface connected to a",
        "parallel port. This may have been cause by:",
        "",
        "    (1) You did not have the interface connected",
        "",
        "    (2) Power was not applied to the interface",
        "",
        "    (3) Your interface has not been modified for fax",
        "",
        "If the problem is a lack of power to your interface, apply power and key",
        "<T> to test again. Otherwise, key <C> to continue or <Q> to quit the program.",
        "",
    };
    for (const char* line : kLines) d.PrintLine(line);
    d.Print("Key selection....");
    for (;;) {
      const char k = WaitKey(station);
      // Leaves only the key loop; the outer loop then sets the mode, clears the screen and probes
      // every base again.
      if (k == 'T') break;
      if (k == 'C') return;
      if (k == 'Q') p.process.Exit(0);
    }
  }
}

}  // namespace morvik
