/*
 * Runs the calibration tone dialogue: shows the options, waits for a listed key, then holds that
 * tone until Q. The tone table serves both the key lookup and the "Sending" line, while the option
 * lines are a list of their own, so a new tone needs an entry in each. Both ways out lead to the
 * SSTV menu.
 */
#include "tones/calibration_tones.h"

#include <string>

#include "engine/primitives.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "tones/reference_tone.h"

namespace morvik {
namespace {

constexpr CalibrationTone kTones[] = {
    {'S', kToneSync, "1200 Hz (sync)"},
    {'B', kToneBlack, "1500 Hz (black)"},
    {'W', kToneWhite, "2300 Hz (white)"},
};

// All four are 16 characters, so they line up from column 32.
constexpr const char* kOptionLines[] = {"<S>ync          ", "<B>lack (MORVIK)", "<W>hite         ",
                                        "<Q>uit          "};

void ShowOptions(Display& d) {
  d.Clear();
  CentredHeading(d, "<CALIBRATION TONE OPTIONS>");
  d.PrintLine();
  d.PrintLine();
  for (const char* line : kOptionLines) {
    CentredHeading(d, line);
    d.PrintLine();
  }
  d.PrintLine();
}

}  // namespace

std::optional<CalibrationTone> CalibrationToneFor(char key) {
  for (const CalibrationTone& t : kTones)
    if (t.key == key) return t;
  return std::nullopt;
}

Screen CalibrationToneOptions(Station& station) {
  Display& d = station.platform.display;
  ShowOptions(d);
  std::optional<CalibrationTone> tone;
  for (;;) {
    const char key = ClockKeyWait(station);
    if (key == 'Q') return Screen::kSstvMenu;
    // An unlisted key just waits again. Leaving the loop this way guarantees that tone holds a
    // value for the uses below.
    if ((tone = CalibrationToneFor(key))) break;
  }

  d.Clear();
  for (int i = 0; i < 3; ++i) d.PrintLine();
  CentredHeading(d, std::string("Sending ") + tone->name + " tone");
  d.PrintLine();
  d.PrintLine();
  CentredHeading(d, "Key <Q> to quit....");

  TransmitPreamble(station);
  // Written once; the loop below just watches for Q, so ToneOff has to follow it.
  SendTone(station, tone->value);
  while (ClockKeyWait(station) != 'Q') {
  }
  ToneOff(station);
  d.Clear();
  return Screen::kSstvMenu;
}

}  // namespace morvik
