#include "convert/fax_to_sstv.h"

#include <algorithm>
#include <string>

#include "engine/sstv_engine.h"
#include "fax/image_store.h"
#include "platform/files.h"
#include "shell/file_listing.h"
#include "shell/screen_frame.h"
#include "shell/startup.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"

namespace morvik {
namespace {

const std::string kFaxPicturePattern = std::string("*") + kFaxPictureExtension;  // every picture, names of any length

void SetFaxScreenWithGreyPalette(Display& d) {
  d.SetMode(DisplayMode::kFax640x480);
  SetGreyPalette(d);
}

}  // namespace

Screen FaxToSstv(Station& station) {
  Display& d = station.platform.display;
  station.side = Side::kSstv;
  SetFaxScreenWithGreyPalette(d);
  d.Clear();
  CentredHeading(d, "MORVIK FAX TO SSTV FILE CONVERT");
  d.PrintLine();
  d.PrintLine();
  PrintFileListing(d, ListDirectory(kFaxPicturePattern));  // no fax picture file: failure, SSTV menu
  d.PrintLine();
  d.Print("Enter file name (no extension) or <Q> to quit");
  const std::string answer = PromptLine(station, "");
  d.Clear();
  if (answer == "q" || answer == "Q") return Screen::kSstvMenu;

  DisplayFrame(station);
  station.current_picture_file = answer + kFaxPictureExtension;
  SplitPictureFile(station.current_picture_file);
  for (int k = 1; k <= kStripCount; ++k) {
    ReadStripBlockFile(station, StripFileName(k));
    DrawStrip(station, kStripRows * (k - 1));
  }
  for (int k = 1; k <= kStripCount; ++k) DeleteFile(StripFileName(k));

  station.request.SetFunctionCode(kReduceFaxScreen);
  RunSstvEngine(station);
  WriteBlockFile(kTempStvFile, kImageBufferSegment, 0, station.image_buffer.data(), kSstvWholeWindowLength,
                 WriteMode::kSafe);

  // The SstvScreen with its palette; the working copy covers the whole window, the fresh
  // legend included, so the picture shows its black band until the marks below.
  PrepareSstvScreen(station);
  LoadSstvScreen(station, kTempStvFile);
  d.Locate(1, 1);
  for (const char* mark : kConvertedLegend) d.PrintLine(mark);

  station.current_picture_file = answer + kSstvPictureExtension;
  SaveSstvScreen(station, station.current_picture_file);
  return Screen::kFaxToSstv;
}

}  // namespace morvik
