#pragma once
// SSTV pictures: the SstvScreen's preparation (mode, SstvPalette, SstvKeyLegend), the .stv
// picture file (a block file of the 65,535-byte screen window), the working copy temp.stv and
// the load, save and recall dialogs.
#include <string>

#include "shell/screen.h"
#include "store/station_layouts.h"
#include "store/working_files.h"

namespace morvik {

struct Station;

// Switches to the SstvScreen, clears it, sets the SstvPalette, writes the SstvKeyLegend.
void PrepareSstvScreen(Station& station);
// The whole 65,535-byte window as a block file (segment A000h); replaces only when complete.
void SaveSstvScreen(Station& station, const std::string& name);
// Reads a block file onto the screen from its first byte; bytes the file lacks keep what the
// screen held; never writes past the window.
void LoadSstvScreen(Station& station, const std::string& name);

Screen LoadSstvPicture(Station& station);    // SSTV menu L
Screen SaveSstvPicture(Station& station);    // display loop S (after temp.stv is written)
Screen RecallSstvPicture(Station& station);  // SSTV menu R

}  // namespace morvik
