/*
 * Builds the --list-modes text from the mode tables, working out each time on the air from the
 * timings there, so a new SSTV mode shows up without a change here.
 */
#include "modes/mode_list.h"

#include <cstdio>

#include "modes/fax_modes.h"

namespace morvik::modes {

double SstvHeaderMs(const SstvMode& mode) {
  double ms = 0;
  switch (FormOfVis(mode.vis)) {
    case VisForm::kSeven:
      // The three bits beyond the data are start, parity and stop. A negative code means no VIS
      // header and adds nothing.
      if (mode.vis >= 0) ms = 2 * kVisLeaderMs + kVisBreakMs + (kVisDataBits + 3) * kVisBitMs;
      break;
    case VisForm::kSixteen: ms = 2 * kVisLeaderMs + kVisBreakMs + (kVisExtendedBits + 2) * kVisBitMs; break;
    case VisForm::kNarrow: ms = kNarrowLeaderMs + kNarrowBreakMs + (1 + kNarrowSymbols * kFskSymbolBits) * kFskBitMs; break;
  }
  return ms + mode.first_sync_ms + mode.start_tone_ms;
}

std::string ModeListText() {
  std::string text;
  char line[160];
  const auto row = [&](std::string_view name, std::string_view title, int width, int height, double seconds) {
    // The names are copied to std::string because a string_view need not end in a zero byte, which
    // %s relies on.
    std::snprintf(line, sizeof line, "%-11s %-16s %4d x %-4d %6.1f s\n", std::string(name).c_str(),
                  std::string(title).c_str(), width, height, seconds);
    text += line;
  };
  std::snprintf(line, sizeof line, "%-11s %-16s %-11s %8s\n", "NAME", "MODE", "PICTURE", "ON AIR");
  text += line;
  for (const SstvMode& m : AllSstvModes())
    row(m.name, m.title, m.width_px, m.height_px, (SstvHeaderMs(m) + LinesOf(m) * m.line_ms) / 1000.0);
  const MorvikFaxFormat& f = kMorvikFax;
  row(kMorvikFaxModeName, "MORVIK fax", f.width_px, f.height_lines,
      f.StartSeconds() + (f.phasing_lines + f.height_lines) * f.LineSeconds());
  // A chart has no fixed length, so it gets its own wording. The indices are written out, so
  // another IOC or line rate in the tables needs a change here.
  std::snprintf(line, sizeof line, "%-11s %-16s %d or %d wide (IOC %d, %d), any length; %d, %d, %d or %d lines a minute\n",
                std::string(kWefaxModeName).c_str(), "radiofax chart", kRadiofaxIocs[0].width_px,
                kRadiofaxIocs[1].width_px, kRadiofaxIocs[0].ioc, kRadiofaxIocs[1].ioc, kRadiofaxLpms[0],
                kRadiofaxLpms[1], kRadiofaxLpms[2], kRadiofaxLpms[3]);
  text += line;
  return text;
}

}  // namespace morvik::modes
