/*
 * Lets the user choose a send mode for the picture on the SSTV screen, then sends it with the
 * station label laid over it. The picture is saved to temp.stv before the text menu wipes the
 * display and is loaded back before the label is drawn, so that file stays free of the label.
 */
#include "sstv/transmit_options.h"

#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "sstv/sstv_reception.h"
#include "sstv/sstv_store.h"

namespace morvik {
namespace {

// Rows 1 to 11 of the options screen, each centred; empty entries are empty rows.
constexpr const char* kOptionRows[] = {
    "<TRANSMIT OPTIONS>", "", "", "<1>  8 Second B&W", "", "<2> 36 Second B&W", "",
    "<Q>uit Transmit  ",  "", "", "Key desired option...",
};

void DrawOptions(Display& d) {
  for (const char* row : kOptionRows) {
    if (*row) CentredHeading(d, row);
    else d.PrintLine();
  }
}

}  // namespace

void DrawStationLabel(Station& station) {
  Display& d = station.platform.display;
  std::uint8_t* screen = d.SstvWindow();
  // The label is read row by row, the order in which CaptureStationLabel stored it. Its zero
  // pixels are copied too, so the text stands on a black box.
  const std::uint8_t* label = station.tables.StationLabel();
  for (int y = 0; y < DisplayTables::kLabelRows; ++y)
    for (int x = 0; x < DisplayTables::kLabelColumns; ++x)
      screen[(kLabelTopY + y) * Display::kSstvWidth + kLabelLeftX + x] = label[y * DisplayTables::kLabelColumns + x];
  d.MarkChanged();
}

Screen SstvTransmitOptions(Station& station) {
  Display& d = station.platform.display;
  SaveSstvScreen(station, kTempStvFile);
  d.Clear();
  d.SetMode(DisplayMode::kFax640x480);
  d.SetMode(DisplayMode::kText80x25);
  if (station.interface_port == 0) return Screen::kSstvMenu;

  DrawOptions(d);
  char key = 0;
  while (key != '1' && key != '2' && key != 'Q') key = ClockKeyWait(station);
  // SstvEngineCall passes this code to the engine and turns the tone off afterwards for these two
  // codes. Q leaves the earlier function unchanged.
  if (key == '1') station.sstv_function = kSendBw8;
  if (key == '2') station.sstv_function = kSendBw36;

  PrepareSstvScreen(station);
  LoadSstvScreen(station, kTempStvFile);
  if (key == 'Q') return Screen::kSstvDisplayLoop;

  DrawStationLabel(station);
  TransmitPreamble(station);
  return SstvEngineCall(station);
}

}  // namespace morvik
