#include "fax/image_store.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/files.h"
#include "shell/file_listing.h"
#include "shell/save_name.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "store/block_file.h"

namespace morvik {
namespace {

constexpr std::size_t kCopyChunkBytes = 8192;
const std::string kPicturePattern = std::string("*") + kFaxPictureExtension;  // every picture, names of any length
constexpr int kSavePromptRow = 1, kSavePromptColumn = 20;

int StripTop(int k) { return kStripRows * (k - 1); }

bool IsQuitAnswer(const std::string& answer) { return answer == "q" || answer == "Q"; }

// Copies `bytes` bytes from `in` to `out` in chunks; bytes past the end of `in` go out as zeros.
template <typename Output>
void CopyChunks(InputFile& in, Output& out, std::size_t bytes) {
  std::array<std::uint8_t, kCopyChunkBytes> chunk;
  for (std::size_t done = 0; done < bytes; done += chunk.size()) {
    const std::size_t n = std::min(chunk.size(), bytes - done);
    in.Read(chunk.data(), n);
    out.Write(chunk.data(), n);
  }
}

void DeleteStripFiles() {
  for (int k = 1; k <= kStripCount; ++k) DeleteFile(StripFileName(k));
}

}  // namespace

void CaptureStrip(Station& station, int top, int left) {
  station.platform.display.GetPlanarBlock(left, top, kStripWidth, kStripRows, station.strip_buffer.data());
}

void DrawStrip(Station& station, int top) {
  // Width and height come from the strip's own header; a strip that would reach outside the
  // screen, or past the end of the StripBuffer, is refused like a bad file.
  if (!station.platform.display.PutPlanarBlock(kPictureAreaLeft, top, station.strip_buffer.data(),
                                               station.strip_buffer.size()))
    throw FileFailure("strip does not fit the screen at row " + std::to_string(top));
}

void WriteStripBlockFile(Station& station, const std::string& name, WriteMode mode) {
  WriteBlockFile(name, kStripBlockSegment, kStripBlockOffset, station.strip_buffer.data(),
                 static_cast<std::uint16_t>(station.strip_buffer.size()), mode);
}

void ReadStripBlockFile(Station& station, const std::string& name) {
  ReadBlockFile(name, station.strip_buffer.data(), station.strip_buffer.size(), MissingBytes::kZero);
}

void SplitPictureFile(const std::string& name) {
  InputFile in(name);
  for (int k = 1; k <= kStripCount; ++k) {
    OutputFile out(StripFileName(k));
    CopyChunks(in, out, kFaxSectionBytes);
    out.Close();
  }
}

void JoinStripFiles(const std::string& name) {
  // Written beside the old picture and renamed over it only when complete.
  SafeOutputFile out(name);
  for (int k = 1; k <= kStripCount; ++k) {
    InputFile in(StripFileName(k));
    CopyChunks(in, out, kFaxSectionBytes);  // the 1617 bytes a strip file lacks go out as zeros
  }
  out.Commit();
}

Screen LoadFaxPicture(Station& station) {
  Display& d = station.platform.display;
  d.Clear();
  CentredHeading(d, "MORVIK IMAGE LOAD");
  d.PrintLine();
  d.PrintLine();
  PrintFileListing(d, ListDirectory(kPicturePattern));  // no picture file: failure, main menu
  d.PrintLine();
  d.Print("Enter file name (no extension) or <Q> to quit");
  const std::string answer = PromptLine(station, "");
  d.Clear();
  if (IsQuitAnswer(answer)) return Screen::kMainMenu;
  DisplayFrame(station);
  station.current_picture_file = answer + kFaxPictureExtension;
  SplitPictureFile(station.current_picture_file);
  for (int k = 1; k <= kStripCount; ++k) {
    ReadStripBlockFile(station, StripFileName(k));
    DrawStrip(station, StripTop(k));
  }
  DeleteStripFiles();
  d.Locate(kStatusKeyRow, 1);
  d.PrintLine("<Q>uit ");
  return Screen::kFaxDisplayMenu;
}

Screen RecallFaxPicture(Station& station) {
  DisplayFrame(station);
  for (int k = 1; k <= kStripCount; ++k) {
    ReadStripBlockFile(station, RecallFileName(k));
    DeleteFile(RecallFileName(k));
    DrawStrip(station, StripTop(k));
  }
  Display& d = station.platform.display;
  d.Locate(kStatusKeyRow, 1);
  d.PrintLine("<Q>uit ");
  return Screen::kFaxDisplayMenu;
}

Screen SaveFaxPicture(Station& station) {
  Display& d = station.platform.display;
  // The prompt stands on a cleared top strip, which comes back afterwards.
  CaptureStrip(station, 0);
  d.FillBox(kPictureAreaLeft, 0, kPictureAreaRight, kStripRows - 1, 0);
  d.Locate(kSavePromptRow, kSavePromptColumn);
  // The answer stays on the prompt's row: the DisplayPanel below it is not redrawn.
  const std::string answer = PromptLine(station, "Filename (no extension, <Q> to quit", true);
  DrawStrip(station, 0);
  ClearPanelNotice(station);
  if (IsQuitAnswer(answer)) return Screen::kFaxDisplayMenu;
  switch (CheckSaveName(answer, kFaxPictureExtension)) {
    case SaveName::kGood: break;
    case SaveName::kTooLong: ShowPanelNotice(station, "Name too long"); return Screen::kFaxDisplayMenu;
    default: return Screen::kFaxDisplayMenu;  // no name: a cancel
  }
  station.current_picture_file = answer + kFaxPictureExtension;
  // The picture exists only on the screen: a save that fails keeps it there, in the display
  // menu, and says so.
  try {
    for (int k = 1; k <= kStripCount; ++k) {
      CaptureStrip(station, StripTop(k));
      WriteStripBlockFile(station, StripFileName(k));
    }
    JoinStripFiles(station.current_picture_file);  // an earlier picture of that name is replaced
    DeleteStripFiles();
  } catch (const FileFailure&) {
    ShowPanelNotice(station, "Not saved");
  }
  return Screen::kFaxDisplayMenu;
}

Screen MakeRecallCopy(Station& station) {
  for (int k = 1; k <= kStripCount; ++k) {
    CaptureStrip(station, StripTop(k));
    WriteStripBlockFile(station, RecallFileName(k), WriteMode::kSafe);
  }
  station.recall_copy_made = true;
  return Screen::kMainMenu;
}

}  // namespace morvik
