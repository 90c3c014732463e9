/*
 * Runs the SSTV side's menu: a key either picks a receive function, whose code is left in the
 * station for the reception screen, or names the next screen to show. EnterSstv loads the SSTV
 * greys into the table shared with the fax side, and QuitSstv puts the fax values back.
 * ShowSstvMenu does not rebuild that table, so the SSTV side must be entered through EnterSstv.
 */
#include "sstv/sstv_menu.h"

#include <algorithm>

#include "engine/sstv_engine.h"
#include "shell/screen_frame.h"
#include "shell/startup.h"
#include "shell/station.h"

namespace morvik {
namespace {

constexpr int kNoticeRow = 21;        // between "Key desired option..." and the clock
constexpr int kFirstGreyLevel = 64;  // levels below are black; each grey covers three levels
constexpr int kLevelsPerGrey = 3;
constexpr int kMaxSstvGrey = 60;

// The two columns of the menu, text rows 7..17; every line is 56 characters.
constexpr const char* kMenuLines[] = {
    "Robot B&W                         <R>ecall Last Image   ",
    "  <1> 8/8.5 Second                <L>oad Image from Disk",
    "  <2> 36 Second <S>               <F>ile Convert        ",
    "Robot Color                                             ",
    "  <3> 36 Second                   <G>rayscale Display   ",
    "  <4> 72 Second                                         ",
    "Scottie Color                     <C>alibration Tone    ",
    "  <5> Mode 1                                            ",
    "  <6> Mode 2                      <T>une Display        ",
    "Amiga AVT                                               ",
    "  <7> 94 Second                   <Q>uit SSTV           ",
};

// The empty lines fix the layout: they put the menu block on rows 7 to 17 and keep the prompt
// above kNoticeRow.
void DrawMenu(Station& station) {
  Display& d = station.platform.display;
  d.PrintLine();
  CentredHeading(d, "<MORVIK SSTV OPTIONS>");
  d.PrintLine();
  d.PrintLine();
  CentredHeading(d, "    RECEIVE FUNCTIONS               OTHER FUNCTIONS     ");
  d.PrintLine();
  for (const char* line : kMenuLines) CentredHeading(d, line);
  d.PrintLine();
  CentredHeading(d, "                 Key desired option...                  ");
  ShowTimeLine(station);
}

Screen QuitSstv(Station& station) {
  station.platform.display.Clear();
  SetUpFaxDisplay(station);
  return Screen::kMainMenu;
}

}  // namespace

void BuildSstvGreyMap(std::uint8_t* table) {
  for (int r = 0; r <= kFirstGreyLevel; ++r) table[r] = 0;
  // The loop below fills 61 x 3 = 183 entries, 64 to 246, so this value is what levels 247 to 255
  // keep. Level 100 gets (100 - 64) / 3 = grey 12.
  for (int r = kFirstGreyLevel + 1; r <= 255; ++r) table[r] = kMaxSstvGrey;
  int at = kFirstGreyLevel;
  for (int g = 0; g <= kMaxSstvGrey; ++g)
    for (int i = 0; i < kLevelsPerGrey; ++i) table[at++] = static_cast<std::uint8_t>(g);
}

// Keys 2 and S are both 36 second black and white but give different codes. 0 is free to mean "no
// receive key" as long as no function uses it.
std::uint8_t SstvFunctionForKey(char key) {
  switch (key) {
    case '1': return kRobotBw8;
    case '2': return kRobotBw36;
    case '3': return kRobotColour36;
    case '4': return kRobotColour72;
    case '5': return kScottie1;
    case '6': return kScottie2;
    case '7': return kAmigaAvt94;
    case 'S': return kRobotBw36Free;
    default: return 0;
  }
}

Screen EnterSstv(Station& station) {
  Display& d = station.platform.display;
  d.Clear();
  d.SetMode(DisplayMode::kText80x25);
  BuildSstvGreyMap(station.tables.GreyStepTable());
  station.side = Side::kSstv;
  return Screen::kSstvMenu;
}

Screen ShowSstvMenu(Station& station) {
  // Set on every visit, since a failure uses it to choose the menu it returns to.
  station.side = Side::kSstv;
  station.platform.display.SetMode(DisplayMode::kText80x25);
  DrawMenu(station);
  if (!station.sstv_menu_notice.empty()) {
    Display& d = station.platform.display;
    // Cut to one screen line, because the notice can carry a file name of any length; the column
    // is held at 1 or more for Locate.
    const std::string notice = station.sstv_menu_notice.substr(0, static_cast<std::size_t>(d.TextColumns()));
    d.Locate(kNoticeRow, std::max(CentredColumn(notice), 1));
    d.Print(notice);
    // Cleared once shown, or the old message would come back at the next visit.
    station.sstv_menu_notice.clear();
  }
  for (;;) {
    const char key = ClockKeyWait(station);
    if (const std::uint8_t code = SstvFunctionForKey(key)) {
      station.sstv_function = code;
      return Screen::kSstvReception;
    }
    switch (key) {
      case 'L': return Screen::kLoadSstvPicture;
      case 'G': return Screen::kGreyBars;
      case 'R': return Screen::kRecallSstvPicture;
      case 'Q': return QuitSstv(station);
      case 'T': return Screen::kTuneFromSstvMenu;
      case 'C': return Screen::kCalibrationTones;
      case 'F': return Screen::kFaxToSstv;
      default: break;  // ignored: the menu stays as it is and the clock runs on
    }
  }
}

Screen GreyBars(Station& station) {
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  d.Clear();
  constexpr int kBarWidth = 40, kBars = 16;
  SetGreyPalette(d);
  // 16 bars of 40 pixels fill the 640 columns; bar 15 covers 600 to 639.
  for (int k = 0; k < kBars; ++k)
    d.FillBox(kBarWidth * k, 0, kBarWidth * k + kBarWidth - 1, Display::kFaxHeight - 1, static_cast<std::uint8_t>(k));
  // Runs of four black pixels over the grey-7 outline.
  d.Box(0, 0, Display::kFaxWidth - 1, Display::kFaxHeight - 1, 7);
  // The pattern leaves gaps of four pixels, so the grey outline has to be drawn before it.
  d.Box(0, 0, Display::kFaxWidth - 1, Display::kFaxHeight - 1, 0, 0xF0F0);
  ClockKeyWait(station);
  return Screen::kSstvMenu;
}

}  // namespace morvik
