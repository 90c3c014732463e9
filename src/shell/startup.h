#pragma once
// Start-up: the station label from the command-line text, the interface probe, the fax form of
// the GreyStepTable and the GreyPalette.
#include <string>
#include <string_view>

#include "shell/screen.h"

namespace morvik {

struct Station;
class Display;

constexpr int kLabelFirstPixelRow = 16;  // text row 2

// Leading blanks removed, a..z in upper case, "MORVIK" when nothing is left.
std::string MakeStationText(std::string_view command_line);
// Draws the text on text row 2 of the FaxScreen and captures the 59 x 15 StationLabel.
void CaptureStationLabel(Station& station);
// Writes the fax form of the GreyStepTable (raw level -> grey step 0..15).
void BuildFaxGreyStepTable(std::uint8_t* table);
// Sets the 16 GreyPalette entries, attribute 0 first: attribute k is red = green = blue = 4k.
void SetGreyPalette(Display& display);
// The fax contents of the GreyStepTable, the FaxScreen with the GreyPalette, RecallCopyMade = no.
void SetUpFaxDisplay(Station& station);
// Runs start-up and returns the first screen (the main menu).
Screen StartUp(Station& station, std::string_view command_line);

}  // namespace morvik
