#pragma once
// Screen operations shared by all menus: the fax picture frame, the status texts beside the
// picture, a centred heading, the key waits and the prompt for a line of text.
#include <string>
#include <string_view>

namespace morvik {

struct Station;
class Display;

// Row and column of the status texts in the DisplayPanel.
constexpr int kStatusKeyRow = 13;
constexpr int kStatusModeRow = 23;
constexpr double kBlankingSeconds = 150.0;
// Text row and column of the time line's time (hh:mm); "Time: " stands at column 1.
constexpr int kClockRow = 23;
constexpr int kClockColumn = 8;

// Draws the empty fax picture frame and the display menu texts.
void DisplayFrame(Station& station);
// "<A>bort" / "** ACTIVE **" while an engine call runs.
void ShowActiveStatus(Station& station);
// "<Q>uit " / "** COMMAND **" otherwise.
void ShowCommandStatus(Station& station);
// Prints text on the current line from column 40 - floor(length / 2), then ends the line.
void CentredHeading(Display& display, std::string_view text);
int CentredColumn(std::string_view text);
// The main menu's key wait: blanks the screen after 150 s without a key (ScreenBlanked).
char MenuKeyWait(Station& station);
// Polls until a key arrives; returns it in upper case (0 for a key without a character).
char WaitKey(Station& station);
// The time line: "Time: " and the time (hh:mm) on text row 23.
void ShowTimeLine(Station& station);
// Polls for a key, writing the time (hh:mm) at text row 23, column 8 whenever the minute differs
// from the last shown time; returns the key in upper case (0 for a key without a character).
char ClockKeyWait(Station& station);
// Prints the prompt and "? ", reads one line with echo, ends the line, returns the text. With
// `keep_on_row` the echo stays on the prompt's row (ReadLine).
std::string PromptLine(Station& station, std::string_view prompt, bool keep_on_row = false);

// A short line in the DisplayPanel under the status texts ("Not saved"), with the bell; at
// most kPanelNoticeColumns characters. ClearPanelNotice blanks it.
constexpr int kPanelNoticeRow = 15;
constexpr int kPanelNoticeColumns = 15;
void ShowPanelNotice(Station& station, std::string_view text);
void ClearPanelNotice(Station& station);


}  // namespace morvik
