#include "fax/display_menu.h"

#include "engine/fax_engine.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {
namespace {
constexpr int kContrastBlackAttributes = 3;  // attributes 0..3 turn black
}  // namespace

std::array<std::uint8_t, kFaxAttributes> ContrastMap() {
  std::array<std::uint8_t, kFaxAttributes> map{};
  // floor(n x 1.25) in whole numbers: n + n / 4.
  for (int i = 0; i < kFaxAttributes; ++i) {
    const int n = i > kContrastBlackAttributes ? i - kContrastBlackAttributes : 0;
    map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n + n / 4);
  }
  return map;
}

void ApplyContrast(Station& station) {
  // Only LevelMap entries 0..15 and the code are written; the port field stays as it is.
  const auto map = ContrastMap();
  std::uint8_t* level_map = station.request.LevelMap();
  for (int i = 0; i < kFaxAttributes; ++i) level_map[i] = map[static_cast<std::size_t>(i)];
  station.request.SetFunctionCode(kRemapPicture);
  RunFaxEngine(station);
}

Screen FaxDisplayMenu(Station& station) {
  // The screen is not redrawn between keys.
  for (;;) {
    switch (WaitKey(station)) {
      case 'S': return Screen::kSaveFaxPicture;
      case 'T': return Screen::kSendFaxPicture;
      case 'C': ApplyContrast(station); break;
      case 'Q': return Screen::kMakeRecallCopy;
      default: break;
    }
  }
}

}  // namespace morvik
