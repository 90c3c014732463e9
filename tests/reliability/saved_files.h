#pragma once
// Checks on the files a run leaves behind: every picture, working and recall file must be a
// complete file of its kind, and no temporary file of a safe save may remain.
#include <filesystem>
#include <string>
#include <vector>

namespace morvik::test {

// What is wrong with a file of the program's own kinds, by its name: name.stv (65,542 bytes,
// block header FDh, segment A000h or 6000h, offset 0, length FFFFh), name.480 (131,072 bytes,
// four strip block files of 31,151 bytes each followed by zeros), r.1..r.4 (strip block files).
// Empty when the file is well-formed or of another kind.
std::string SavedFileFault(const std::filesystem::path& file);

// The faults of every file in `dir` except the one named `skip`, and every temporary file left
// behind by a safe save.
std::vector<std::string> SavedFileFaults(const std::filesystem::path& dir, const std::string& skip = "");

}  // namespace morvik::test
