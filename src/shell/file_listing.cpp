/*
 * Formats a directory listing in columns. Padded entries collect in a line buffer, which is
 * printed when it holds five names or the next entry would not fit.
 */
#include "shell/file_listing.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/screen/display.h"

namespace morvik {

std::string ListingEntry(const std::string& file) {
  // The last point splits the name: "a.b.txt" gives "a.b" and "txt". Without a point the whole
  // file name is kept and the entry still ends in one, as in "README  .".
  const auto dot = file.rfind('.');
  std::string name = file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  name.resize(std::max(name.size(), kListingNameWidth), ' ');
  return name + "." + ext;
}

void PrintFileListing(Display& display, const DirectoryListing& listing) {
  display.PrintLine(listing.path);
  std::string line;
  int on_line = 0;
  for (const std::string& file : listing.names) {
    std::string entry = ListingEntry(file);
    // Padding never cuts a long name. Four normal entries take 64 columns, so a 20-character one
    // would reach 84, past 80, and goes to the next line.
    entry.resize(std::max(entry.size(), kListingColumnWidth), ' ');
    // A long name that would run past the line's end starts a line of its own.
    if (!line.empty() && line.size() + entry.size() > kListingLineWidth) {
      display.PrintLine(line);
      line.clear();
      on_line = 0;
    }
    line += entry;
    if (++on_line == kListingNamesPerLine) {
      display.PrintLine(line);
      line.clear();
      on_line = 0;
    }
  }
  if (!line.empty()) display.PrintLine(line);
  display.PrintLine(std::to_string(listing.free_bytes) + " Bytes free");
}

}  // namespace morvik
