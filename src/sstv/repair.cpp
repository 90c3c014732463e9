#include "sstv/repair.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"

namespace morvik {
namespace {

constexpr int kLastRow = Display::kSstvHeight - 1;
constexpr int kLastColumn = Display::kSstvWidth - 1;

constexpr int kMarkerPixels = kRepairMarkerLastColumn - kRepairMarkerFirstColumn + 1;

// The row marker. It stands on picture pixels (an Amiga AVT picture begins at x 15), so what it
// covers is kept and put back when it moves or goes.
class RowMarker {
 public:
  explicit RowMarker(Display& d) : d_(d) {}
  void Show(int row) {
    Remove();
    row_ = row;
    for (int i = 0; i < kMarkerPixels; ++i) {
      under_[i] = d_.GetPixel(kRepairMarkerFirstColumn + i, row);
      d_.PutPixel(kRepairMarkerFirstColumn + i, row, kRepairMarkerLevel);
    }
  }
  void Remove() {
    if (row_ < 0) return;
    for (int i = 0; i < kMarkerPixels; ++i) d_.PutPixel(kRepairMarkerFirstColumn + i, row_, under_[i]);
    row_ = -1;
  }

 private:
  Display& d_;
  int row_ = -1;  // -1: not shown
  std::uint8_t under_[kMarkerPixels] = {};
};

// Asks until Y or N; true for Y.
bool AskYesNo(Station& station) {
  for (;;) {
    const char key = WaitKey(station);
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace

void ShiftRowLeft(Display& d, int row) {
  // Increasing x: each pixel is read before it is overwritten.
  for (int x = kRepairShiftFirstColumn; x < kLastColumn; ++x) d.PutPixel(x, row, d.GetPixel(x + 1, row));
  d.PutPixel(kLastColumn, row, kRepairFillLevel);
}

bool FileHoldsPicture(const std::string& name, const std::uint8_t* window) {
  if (name.empty() || !FileExists(name)) return false;
  // One byte more than a picture file holds, so a longer file shows itself.
  std::vector<std::uint8_t> file(kSstvFileBytes + 1);
  try {
    InputFile f(name);
    if (f.Read(file.data(), file.size()) != kSstvFileBytes) return false;
  } catch (const FileFailure&) {
    return false;
  }
  return ParseBlockHeader(file.data()).length == kSstvWholeWindowLength &&
         std::equal(window, window + kSstvWindowBytes, file.begin() + kBlockFileHeaderBytes);
}

Screen SstvRepair(Station& station) {
  Display& d = station.platform.display;
  // The picture as it came to the repair: the file offered for replacement must hold exactly
  // this picture, and "N" without such a file brings it back.
  const std::vector<std::uint8_t> before(d.SstvWindow(), d.SstvWindow() + Display::kSstvWindowBytes);
  const std::string& target = station.current_picture_file;
  const bool replaceable = FileHoldsPicture(target, before.data());

  int row = 0;
  RowMarker marker(d);
  marker.Show(row);
  char key = WaitKey(station);
  for (;;) {
    while (key == 'A') {
      ShiftRowLeft(d, row);
      key = WaitKey(station);
    }
    if (key == 'Q') break;
    if (key != 'U' && key != 'D') {
      key = WaitKey(station);
      continue;
    }
    marker.Remove();
    if (key == 'U' && row > 0) --row;
    else if (key == 'D' && row < kLastRow) ++row;
    else break;  // U on the top row, D on the bottom row end the repair like Q
    marker.Show(row);
    key = WaitKey(station);
  }

  marker.Remove();
  SaveSstvScreen(station, kRepairFile);
  d.Clear();
  d.Locate(1, 1);
  if (replaceable) {
    d.Print("Replace ");
    d.Print(target);
    d.PrintLine(" with repair (Y/N)?");
  } else {
    // CurrentPictureFile does not hold this picture (a reception, a stretch since the load, a
    // fax picture's or no name): nothing on disk is replaced; Y keeps the repair for a save.
    d.PrintLine("Keep repair (Y/N)?");
  }

  if (AskYesNo(station)) {
    LoadSstvScreen(station, kRepairFile);
    // The repair stays on disk until the picture file holds it.
    if (replaceable) SaveSstvScreen(station, target);
    DeleteFile(kRepairFile);
  } else {
    DeleteFile(kRepairFile);
    if (replaceable) {
      LoadSstvScreen(station, target);
    } else {
      std::copy(before.begin(), before.end(), d.SstvWindow());
      d.MarkChanged();
    }
  }
  return Screen::kSstvDisplayLoop;
}

}  // namespace morvik
