#include "sstv/sstv_store.h"

#include <cstdio>

#include "platform/files.h"
#include "shell/file_listing.h"
#include "shell/save_name.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "store/block_file.h"

namespace morvik {
namespace {

const std::string kStvPattern = std::string("*") + kSstvPictureExtension;  // every picture, names of any length

}  // namespace

void PrepareSstvScreen(Station& station) {
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kSstv320x200);
  d.Clear();
  for (int n = 0; n < kSstvPaletteGreys; ++n) {
    const std::uint32_t v = static_cast<std::uint32_t>(n);
    d.SetPalettePacked(n, v * 65536 + v * 256 + v);
  }
  d.SetTextColour(kSstvLegendColour);
  for (const char* text : kSstvKeyLegend) d.PrintLine(text);
}

void SaveSstvScreen(Station& station, const std::string& name) {
  WriteBlockFile(name, kSstvScreenSegment, 0, station.platform.display.SstvWindow(),
                 static_cast<std::uint16_t>(kSstvWindowBytes), WriteMode::kSafe);
}

void LoadSstvScreen(Station& station, const std::string& name) {
  Display& d = station.platform.display;
  ReadBlockFile(name, d.SstvWindow(), kSstvWindowBytes, MissingBytes::kKeep);
  d.MarkChanged();
}

Screen LoadSstvPicture(Station& station) {
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kText80x25);
  CentredHeading(d, "<SSTV IMAGE LOAD>");
  d.PrintLine();
  d.PrintLine();
  PrintFileListing(d, ListDirectory(kStvPattern));  // no picture file: back to the SSTV menu
  d.PrintLine();
  d.PrintLine();
  const std::string answer = PromptLine(station, "Image to load (no extension) or <Q> to Quit");
  if (answer == "q" || answer == "Q") return Screen::kSstvMenu;
  station.current_picture_file = answer + kSstvPictureExtension;
  PrepareSstvScreen(station);
  LoadSstvScreen(station, station.current_picture_file);
  return Screen::kSstvDisplayLoop;
}

Screen SaveSstvPicture(Station& station) {
  Display& d = station.platform.display;
  d.SetMode(DisplayMode::kText80x25);
  CentredHeading(d, "<IMAGE SAVE>");
  d.PrintLine();
  d.PrintLine();
  // No cancel here: every answer, "Q" included, is a file name. One that is no name, too long
  // or a working file's is refused and the question asked again.
  std::string answer;
  for (;;) {
    answer = PromptLine(station, "Image filename (8 char. max., no extension)");
    const SaveName check = CheckSaveName(answer, kSstvPictureExtension);
    if (check == SaveName::kGood) break;
    if (check == SaveName::kTooLong) d.PrintLine("Name too long");
    if (check == SaveName::kWorkingFile) d.PrintLine(answer + kSstvPictureExtension + " is a working file of the station");
  }
  d.Clear();
  PrepareSstvScreen(station);
  LoadSstvScreen(station, kTempStvFile);
  station.current_picture_file = answer + kSstvPictureExtension;
  // The picture stays in temp.stv for the SSTV menu's R; the menu says that the save failed.
  try {
    SaveSstvScreen(station, station.current_picture_file);
  } catch (const FileFailure&) {
    station.platform.process.Bell();
    station.sstv_menu_notice = "Image not saved: " + station.current_picture_file;
  }
  return Screen::kSstvMenu;
}

Screen RecallSstvPicture(Station& station) {
  PrepareSstvScreen(station);
  LoadSstvScreen(station, kTempStvFile);
  return Screen::kSstvDisplayLoop;
}

}  // namespace morvik
