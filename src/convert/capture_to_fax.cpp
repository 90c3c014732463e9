#include "convert/capture_to_fax.h"

#include <string>

#include "convert/number_prompt.h"
#include "engine/fax_engine.h"
#include "fax/image_store.h"
#include "platform/files.h"
#include "shell/save_name.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "store/block_file.h"

namespace morvik {
namespace {

constexpr int kHighestIntensity = 63;
constexpr int kHighestAttribute = 15;

bool IsQuit(const std::string& answer) { return answer == "q" || answer == "Q"; }

// Draws the capture over the whole FaxScreen, eight rows a chunk, through temp.bin and the
// ImageBuffer with the fax engine's buffer display.
void DrawCapture(Station& station, InputFile& capture) {
  std::uint8_t chunk[kCaptureChunkBytes];
  for (int i = 1; i <= kCaptureChunks; ++i) {
    capture.Read(chunk, sizeof chunk);  // past the end of a short capture: zeros
    // The header names the ImageBuffer, where the chunk lands.
    WriteBlockFile(kChunkFile, kImageBufferSegment, 0, chunk, static_cast<std::uint16_t>(sizeof chunk),
                   WriteMode::kDirect);
    ReadBlockFile(kChunkFile, station.image_buffer.data(), kCaptureChunkBytes, MissingBytes::kZero);
    station.request.SetFunctionCode(i == 1 ? kShowBufferFirst : kShowBufferNext);
    RunFaxEngine(station);
  }
}

}  // namespace

std::array<std::uint8_t, kCaptureColours> PaletteIntensities(const std::uint8_t* palette_file) {
  std::array<std::uint8_t, kCaptureColours> p{};
  for (int k = 0; k < kCaptureColours; ++k) p[k] = palette_file[kPaletteFirstIntensity + kPaletteEntryBytes * k];
  return p;
}

PaletteRanking RankPalette(const std::array<std::uint8_t, kCaptureColours>& p) {
  PaletteRanking map{};
  int level = kHighestAttribute;
  for (int intensity = kHighestIntensity; level >= 0 && intensity >= 0; --intensity) {
    for (int k = kCaptureColours - 1; k >= 0; --k) {
      if (p[k] == intensity) {
        map[k] = static_cast<std::uint8_t>(level--);
        break;
      }
    }
  }
  return map;
}

Screen CaptureToFax(Station& station) {
  Display& d = station.platform.display;
  station.side = Side::kFax;
  d.Clear();
  d.PrintLine("              SCREENxx.RAW TO MORVIK FILE CONVERSION");
  d.PrintLine();
  d.PrintLine("                   by the MORVIK station developers");
  d.PrintLine();
  d.PrintLine();
  const std::string source = PromptLine(station, "Source file (no extension, use <Q> to quit)...");
  if (IsQuit(source)) return Screen::kMainMenu;
  d.PrintLine();
  // "q" cancels every prompt of the dialog, as at every file prompt but the SSTV save; so does
  // an answer that is no file name. A name too long is asked for again.
  std::string target;
  for (;;) {
    target = PromptLine(station, "Filename for fax image (no extension)...");
    if (IsQuit(target)) return Screen::kMainMenu;
    const SaveName check = CheckSaveName(target, kFaxPictureExtension);
    if (check == SaveName::kGood) break;
    if (check != SaveName::kTooLong) return Screen::kMainMenu;
    d.PrintLine("Name too long");
  }
  d.PrintLine();
  const std::optional<double> start = NumberPrompt(station, "Starting pixel(0-128)");
  if (!start) return Screen::kMainMenu;
  const int start_pixel = RoundAndLimit(*start, 0, kHighestStartPixel);

  d.Clear();
  const std::string palette_name = source + ".plt";
  const std::string capture_name = source + ".raw";
  const std::string picture_name = target + kFaxPictureExtension;
  d.PrintLine("Re-arranging [" + palette_name + "] palette sequence...");

  std::uint8_t palette[kCapturePaletteBytes];
  {
    InputFile f(palette_name);
    f.Read(palette, sizeof palette);  // a short palette file reads as zeros
  }
  const PaletteRanking map = RankPalette(PaletteIntensities(palette));
  std::copy(map.begin(), map.end(), station.request.LevelMap());

  // Opened before anything is written, so a missing capture leaves no file behind.
  InputFile capture(capture_name);
  d.Clear();
  DrawCapture(station, capture);
  capture.Close();

  station.current_picture_file = picture_name;
  for (int k = 1; k <= kStripCount; ++k) {
    CaptureStrip(station, kStripRows * (k - 1), start_pixel);
    WriteStripBlockFile(station, StripFileName(k));
  }
  JoinStripFiles(picture_name);
  for (int k = 1; k <= kStripCount; ++k) DeleteFile(StripFileName(k));
  DeleteFile(kChunkFile);
  return Screen::kCaptureToFax;
}

}  // namespace morvik
