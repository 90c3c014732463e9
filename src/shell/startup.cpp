/*
 * Turns the command-line text into a label bitmap, runs the probe and leaves the display in fax
 * form for the main menu. StartUp needs its order: the text is stored before CaptureStationLabel
 * draws it in fax mode and reads the pixels back. SetUpFaxDisplay comes last and also serves the
 * return from the SSTV side, which fills the same grey table with other values.
 */
#include "shell/startup.h"

#include "shell/probe.h"
#include "shell/station.h"

namespace morvik {

std::string MakeStationText(std::string_view command_line) {
  const auto first = command_line.find_first_not_of(' ');
  // substr would throw if given npos, so blank or empty text is caught first. Trailing blanks
  // stay.
  std::string text = first == std::string_view::npos ? std::string() : std::string(command_line.substr(first));
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text.empty() ? "MORVIK" : text;
}

void CaptureStationLabel(Station& station) {
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  d.Clear();
  d.PrintLine();
  d.PrintLine(station.station_text);
  d.PrintLine();
  std::uint8_t* label = station.tables.StationLabel();
  for (int y = kLabelFirstPixelRow; y < kLabelFirstPixelRow + DisplayTables::kLabelRows; ++y)
    for (int x = 0; x < DisplayTables::kLabelColumns; ++x) *label++ = d.GetPixel(x, y) ? 60 : 0;
}

void BuildFaxGreyStepTable(std::uint8_t* table) {
  for (int r = 0; r <= 64; ++r) table[r] = 0;
  for (int r = 65; r <= 255; ++r) table[r] = 15;
  // (grey step, count) from entry 64 up: 8 levels a step below 128, 16 above.
  int at = 64;
  // The counts add up to 8 x 8 + 8 x 16 = 192, exactly entries 64 to 255; larger counts would
  // write past them. Level 200 gets 8 + (200 - 128) / 16 = step 12.
  for (int step = 0; step < 16; ++step) {
    const int count = step < 8 ? 8 : 16;
    for (int i = 0; i < count; ++i) table[at++] = static_cast<std::uint8_t>(step);
  }
}

void SetGreyPalette(Display& display) {
  for (int k = 0; k < 16; ++k) {
    const std::uint32_t v = static_cast<std::uint32_t>(4 * k);
    display.SetPalettePacked(k, v * 65536 + v * 256 + v);
  }
}

void SetUpFaxDisplay(Station& station) {
  BuildFaxGreyStepTable(station.tables.GreyStepTable());
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  d.Clear();
  SetGreyPalette(d);
  station.recall_copy_made = false;
  station.side = Side::kFax;
}

Screen StartUp(Station& station, std::string_view command_line) {
  station.station_text = MakeStationText(command_line);
  CaptureStationLabel(station);
  station.platform.display.SetMode(DisplayMode::kText80x25);
  RunProbeScreen(station);
  SetUpFaxDisplay(station);
  return Screen::kMainMenu;
}

}  // namespace morvik
