#pragma once
// The directory listing that the load dialogs show before they ask for a name.
#include <string>

namespace morvik {

class Display;
struct DirectoryListing;

constexpr int kListingNamesPerLine = 5;
constexpr std::size_t kListingNameWidth = 8;     // names padded to eight characters
constexpr std::size_t kListingColumnWidth = 16;  // "NAME    .EXT" and the gap to the next
constexpr std::size_t kListingLineWidth = kListingColumnWidth * kListingNamesPerLine;

// "NAME    .EXT": the name padded to eight characters, a point and the extension.
std::string ListingEntry(const std::string& file);
// The current directory's path on a line, the names five to a line, then "<free> Bytes free".
void PrintFileListing(Display& display, const DirectoryListing& listing);

}  // namespace morvik
