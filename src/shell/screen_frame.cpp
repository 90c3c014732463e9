/*
 * Provides the drawing and waiting steps the menus share. Status texts and notices go through
 * PrintStatus, which blanks what a longer text left behind. The menu and clock waits poll the
 * keyboard and read the time in the same loop, and each reading advances the virtual clock, which
 * in turn runs its hooks. ShowTimeLine and ClockKeyWait share the station's last shown time.
 */
#include "shell/screen_frame.h"

#include "engine/picture_area.h"
#include <string>

#include "engine/picture_area.h"
#include "shell/station.h"

namespace morvik {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// The two status texts of a row share its place: each is printed blank-padded to the longer
// one, so "** ACTIVE **" leaves no '*' of "** COMMAND **" behind it.
void PrintStatus(Display& d, int row, std::string_view text, std::size_t place) {
  d.Locate(row, 1);
  d.Print(text);
  // "** ACTIVE **" has 12 characters and "** COMMAND **" 13, so one blank is added. A text longer
  // than its place is not cut.
  if (text.size() < place) d.Print(std::string(place - text.size(), ' '));
  d.PrintLine();
}

// The blank after "<Q>uit" makes both key texts seven characters long.
constexpr std::string_view kAbort = "<A>bort", kQuit = "<Q>uit ";
constexpr std::string_view kActive = "** ACTIVE **", kCommand = "** COMMAND **";

std::string TimeNow(Station& station) { return station.platform.time.HoursMinutes().substr(0, 5); }

void ShowTime(Station& station, const std::string& hhmm) {
  Display& d = station.platform.display;
  d.Locate(kClockRow, kClockColumn);
  d.Print(hhmm);
  // Remembered so that ClockKeyWait writes again only when the minute changes.
  station.last_shown_time = hhmm;
}

}  // namespace

void DisplayFrame(Station& station) {
  Display& d = station.platform.display;
  d.Clear();
  d.Box(kPictureAreaLeft, 0, kPictureAreaRight, kPictureAreaRows - 1, 7);
  d.FillBox(0, 0, kDisplayPanelRight, kPictureAreaRows - 1, 0);
  // The data() pointers can serve as C strings here because the views cover whole literals.
  const struct {
    int row;
    const char* text;
  } lines[] = {{kStatusModeRow, kCommand.data()}, {1, "   MORVIK"},  {2, "DISPLAY MENU"}, {7, "<S>ave Image"},
               {9, "<T>ransmit"},                 {10, ""},           {11, "<C>ontrast"}};
  for (const auto& l : lines) {
    d.Locate(l.row, 1);
    d.PrintLine(l.text);
  }
}

void ShowActiveStatus(Station& station) {
  Display& d = station.platform.display;
  PrintStatus(d, kStatusKeyRow, kAbort, kQuit.size());
  PrintStatus(d, kStatusModeRow, kActive, kCommand.size());
}

void ShowCommandStatus(Station& station) {
  Display& d = station.platform.display;
  PrintStatus(d, kStatusKeyRow, kQuit, kAbort.size());
  PrintStatus(d, kStatusModeRow, kCommand, kActive.size());
}

// A 28-character heading starts at 40 - 14 = column 26. Beyond 79 characters the result would fall
// below column 1.
int CentredColumn(std::string_view text) { return 40 - static_cast<int>(text.size() / 2); }

void CentredHeading(Display& display, std::string_view text) {
  display.Locate(display.CursorRow(), CentredColumn(text));
  display.PrintLine(text);
}

// The time limit runs in virtual time, and each pass adds at least the 1 ms cost of a reading. The
// caller must look at screen_blanked before using the key, since a key that only woke the screen
// is returned as well.
char MenuKeyWait(Station& station) {
  Platform& p = station.platform;
  p.keyboard.BeginWait();
  const double t0 = p.time.Seconds();
  for (;;) {
    double waited = p.time.Seconds() - t0;
    // A wait begun at 86,390 s and read at 20 s gives -86,370, corrected to 30 s.
    if (waited < 0) waited += kSecondsPerDay;  // midnight passed during the wait
    if (waited > kBlankingSeconds) break;
    if (const auto k = p.keyboard.PollWaiting()) return k->Upper();
  }
  p.display.Clear();
  // Once the screen is blank the wait has no time limit.
  p.keyboard.BeginWait();
  Key k;
  for (;;)
    if (const auto got = p.keyboard.PollWaiting()) {
      k = *got;
      break;
    }
  station.screen_blanked = true;
  return k.Upper();
}

char WaitKey(Station& station) { return station.platform.keyboard.WaitForKey().Upper(); }

void ShowTimeLine(Station& station) {
  Display& d = station.platform.display;
  d.Locate(kClockRow, 1);
  d.Print("Time: ");
  ShowTime(station, TimeNow(station));
}

// Reading the time on every pass keeps the virtual clock moving, so the shown minute can change
// while no key comes.
char ClockKeyWait(Station& station) {
  Keyboard& keyboard = station.platform.keyboard;
  keyboard.BeginWait();
  for (;;) {
    const std::string hhmm = TimeNow(station);
    if (hhmm != station.last_shown_time) ShowTime(station, hhmm);
    if (const auto k = keyboard.PollWaiting()) return k->Upper();
  }
}

std::string PromptLine(Station& station, std::string_view prompt, bool keep_on_row) {
  Display& d = station.platform.display;
  d.Print(prompt);
  d.Print("? ");
  std::string line = station.platform.keyboard.ReadLine(d, keep_on_row);
  d.PrintLine();
  return line;
}

void ShowPanelNotice(Station& station, std::string_view text) {
  Display& d = station.platform.display;
  // Cut and padded to the same 15 columns, so a short notice fully replaces a longer one.
  PrintStatus(d, kPanelNoticeRow, text.substr(0, kPanelNoticeColumns), kPanelNoticeColumns);
  station.platform.process.Bell();
}

void ClearPanelNotice(Station& station) {
  // The empty text is padded to the full width, which overwrites the notice with blanks.
  PrintStatus(station.platform.display, kPanelNoticeRow, "", kPanelNoticeColumns);
}

}  // namespace morvik
