/*
 * Reads saved files back whole and describes the first thing wrong with each, an empty text
 * meaning no fault. The file name alone picks which checks run. In each check the exact size is
 * compared before a byte is looked at, because the helpers index without bounds checks. The
 * directory scan applies the single-file check to regular files and catches leftover temporary
 * files itself.
 */
#include "reliability/saved_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "fax/image_store.h"
#include "platform/files.h"
#include "platform/screen/display.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTemporarySuffix = ".morvik-tmp";

// Low byte first: the bytes 00h A0h give A000h. The caller must make sure that at + 1 is inside b.
std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length test comes first because the unsigned subtraction would wrap for a name shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The strip header that CaptureStrip writes. The 420 bytes after the strip are not checked: they
// are whatever the StripBuffer holds, and a block file read into it may have filled them.
std::string StripFault(const Bytes& b, std::size_t at) {
  // The segment word at offset 1 is left out of the comparison.
  if (b[at] != kBlockFileMarker || Word(b, at + 3) != kStripBlockOffset || Word(b, at + 5) != kStripBufferBytes)
    return "bad strip block header";
  if (Word(b, at + 7) != kStripWidth || Word(b, at + 9) != kStripRows) return "bad strip size";
  return "";
}

}  // namespace

std::string SavedFileFault(const fs::path& file) {
  const std::string name = file.filename().string();
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as empty, so a missing .stv, .480 or r.k is reported as "0
  // bytes".
  const Bytes b{std::istreambuf_iterator<char>(in), {}};
  const auto fault = [&](const std::string& what) { return name + ": " + what; };
  if (EndsWith(name, ".stv")) {
    if (b.size() != kSstvFileBytes) return fault(std::to_string(b.size()) + " bytes");
    const std::uint16_t segment = Word(b, 1);
    if (b[0] != kBlockFileMarker || (segment != kSstvScreenSegment && segment != kImageBufferSegment) ||
        Word(b, 3) != 0 || Word(b, 5) != Display::kSstvWindowBytes)
      return fault("bad block header");
  } else if (EndsWith(name, ".480")) {
    if (b.size() != kFaxPictureFileBytes) return fault(std::to_string(b.size()) + " bytes");
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = k * kFaxSectionBytes;
      if (const std::string f = StripFault(b, at); !f.empty()) return fault("section " + std::to_string(k + 1) + ": " + f);
      // For k = 1 the section starts at 32768 and its strip file ends at 63919, so the 1617 bytes
      // up to 65536 must be zero.
      const auto tail = b.begin() + static_cast<std::ptrdiff_t>(at + kStripFileBytes);
      if (!std::all_of(tail, b.begin() + static_cast<std::ptrdiff_t>(at + kFaxSectionBytes),
                       [](std::uint8_t v) { return v == 0; }))
        return fault("section " + std::to_string(k + 1) + " not zero after its strip file");
    }
  } else if (name.size() == 3 && name.compare(0, 2, "r.") == 0 && name[2] >= '1' && name[2] <= '4') {
    if (b.size() != kStripFileBytes) return fault(std::to_string(b.size()) + " bytes");
    if (const std::string f = StripFault(b, 0); !f.empty()) return fault(f);
  }
  return "";
}

std::vector<std::string> SavedFileFaults(const fs::path& dir, const std::string& skip) {
  std::vector<std::string> faults;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == skip || !entry.is_regular_file()) continue;
    // Tested before the kinds, since a name like .mine.480.morvik-tmp matches none of them and
    // would pass as faultless.
    if (EndsWith(name, kTemporarySuffix)) faults.push_back(name + ": temporary file left behind");
    else if (std::string f = SavedFileFault(entry.path()); !f.empty()) faults.push_back(std::move(f));
  }
  return faults;
}

}  // namespace morvik::test
