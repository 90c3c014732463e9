/*
 * Paints the main menu and turns one key into the next screen. MainMenuRow builds each text row
 * from the headings or the item table, and ShowMainMenu prints the rows, adds the grey scale and
 * waits for keys. Its inner loop waits without redrawing; its outer loop repaints after the screen
 * was blanked. The receive keys also store the mode and draw the picture frame before the
 * reception screen takes over.
 */
#include "shell/main_menu.h"

#include <array>

#include "platform/files.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {
namespace {

// Rows and columns count from 1.
struct Item {
  int row, column;
  const char* text;
};

// This table holds only the texts. The keys in angle brackets are matched by the switch in
// ShowMainMenu, so a change to one needs a change to the other.
constexpr Item kItems[] = {
    {12, 7, "CRYSTAL-LOCKED"},         {12, 34, "LINE-TRIGGERED"},        {12, 62, "MISC. OPTIONS"},
    {15, 4, "<1> MORVIK Auto-start"},  {15, 31, "<2> MORVIK Auto-start"}, {15, 59, "<L>oad from Disk"},
    {16, 59, "<R>ecall Last Image"},   {17, 4, "<3> MORVIK Manual Start"},
    {17, 31, "<4> MORVIK Manual Start"}, {17, 59, "<C>alibration Tone"}, {18, 59, "<T>une Display"},
    {19, 4, "<5> 120 LPM HF WEFAX"},   {19, 59, "<F>ile Conversion"},     {20, 59, "<S>STV"},
    {21, 59, "<Q>uit MORVIK"},         {24, 32, "KEY DESIRED OPTION..."},
};

constexpr const char* kTitle = "MORVIK AMATEUR RADIO FAX AND SSTV STATION";
constexpr const char* kVersion = "Version " MORVIK_VERSION;
constexpr const char* kAuthor = "Written by the MORVIK station developers";
// The highest row used in kItems; an item placed below it would not be printed.
constexpr int kLastMenuRow = 24;

// The grey scale under the menu: 16 steps of 40 pixels side by side in a dotted frame at the
// bottom of the screen (each step is drawn a pixel wider, into the next).
constexpr int kGreySteps = 16, kGreyStepWidth = 40;
constexpr int kGreyScaleTop = 400, kGreyScaleBottom = Display::kFaxHeight - 1;
constexpr std::uint8_t kGreyScaleFrameColour = 8;
constexpr std::uint16_t kGreyScaleFramePattern = 0xCCCC;

// The 41-character title gets (77 - 41) / 2 = 18 blanks before it. A text must not be longer than
// the line: the unsigned difference would wrap and replace would throw.
std::string Centred(const char* text) {
  std::string line(kMenuLineWidth, ' ');
  const std::string t = text;
  const std::size_t start = (kMenuLineWidth - t.size()) / 2;
  line.replace(start, t.size(), t);
  return line;
}

// There is no return statement, so this relies on Exit not coming back. The recall strips must be
// removed before that call.
Screen Quit(Station& station) {
  Platform& p = station.platform;
  p.display.Clear();
  if (station.recall_copy_made)
    for (const char* name : {"r.1", "r.2", "r.3", "r.4"}) RemoveIfPresent(name);
  p.display.Clear();
  p.process.Exit(0);
}

}  // namespace

// A row with neither heading nor item comes back empty, which prints as a blank line and keeps the
// rows below in place.
std::string MainMenuRow(int row) {
  if (row == 3) return Centred(kTitle);
  if (row == 5) return Centred(kVersion);
  if (row == 7) return Centred(kAuthor);
  std::string line;
  for (const Item& item : kItems) {
    if (item.row != row) continue;
    // Only the first item of a row lays down the blanks; later ones are written into the same
    // line.
    if (line.empty()) line.assign(kMenuLineWidth, ' ');
    const std::string t = item.text;
    // Column 59 is index 58. An item should end by column 77, as the 19 characters of "<R>ecall
    // Last Image" just do; a longer one would widen the line.
    line.replace(static_cast<std::size_t>(item.column - 1), t.size(), t);
  }
  return line;
}

Screen ShowMainMenu(Station& station) {
  Display& d = station.platform.display;
  // RunScreens reads this to choose the menu it returns to after a file failure.
  station.side = Side::kFax;
  for (;;) {
    d.Clear();
    // MenuKeyWait only sets this flag, so it has to be cleared before each new wait.
    station.screen_blanked = false;
    for (int row = 1; row <= kLastMenuRow; ++row) d.PrintLine(MainMenuRow(row));
    for (int i = 0; i < kGreySteps; ++i)
      d.FillBox(kGreyStepWidth * i, kGreyScaleTop, kGreyStepWidth * (i + 1), kGreyScaleBottom - 1,
                static_cast<std::uint8_t>(i));
    d.Box(0, kGreyScaleTop - 1, Display::kFaxWidth - 1, kGreyScaleBottom, kGreyScaleFrameColour,
          kGreyScaleFramePattern);
    for (;;) {
      const char key = MenuKeyWait(station);
      if (station.screen_blanked) break;  // the waking key only redraws the menu
      // MenuKeyWait returns upper case, so small letters work too.
      switch (key) {
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
          station.receive_mode = static_cast<std::uint8_t>(key - '0');
          DisplayFrame(station);
          return Screen::kFaxReception;
        case 'R': return Screen::kRecallFaxPicture;
        case 'L': return Screen::kLoadFaxPicture;
        case 'C': return Screen::kReferenceTone;
        case 'T': return Screen::kTuneFromMainMenu;
        case 'F': return Screen::kCaptureToFax;
        case 'S': return Screen::kEnterSstv;
        case 'Q': return Quit(station);
        default: break;  // ignored: wait for the next key without redrawing
      }
    }
  }
}

}  // namespace morvik
