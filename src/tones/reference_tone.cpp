#include "tones/reference_tone.h"

#include "engine/primitives.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Readings of the time of day are rounded to a fine step, so 5 s of virtual time can read a
// step short; that must not cost one more reading (1 ms of virtual time).
constexpr double kTimeRoundingSeconds = 1e-4;

}  // namespace

void SendTone(Station& station, std::uint8_t value) {
  if (station.interface_port != 0) station.platform.ports.Out(station.interface_port, value);
}

Screen ReferenceTone(Station& station) {
  Platform& p = station.platform;
  Display& d = p.display;
  d.Clear();
  for (int i = 0; i < 3; ++i) d.PrintLine();
  CentredHeading(d, "SENDING 5 SECOND 1500 HZ REFERENCE TONE");

  // The start is read before the preamble: the read takes a moment of virtual time, and the
  // tone must follow the preamble at once and last 5 s from its write.
  const double start = p.time.Seconds();
  TransmitPreamble(station);
  SendTone(station, kToneBlack);
  for (;;) {
    double elapsed = p.time.Seconds() - start;
    if (elapsed < 0) elapsed += kSecondsPerDay;  // midnight passed during the tone
    if (elapsed >= kReferenceToneSeconds - kTimeRoundingSeconds) break;
  }
  ToneOff(station);
  return Screen::kMainMenu;
}

}  // namespace morvik
