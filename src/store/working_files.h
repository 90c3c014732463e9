#pragma once
// The names of the station's working files: the files its dialogs write, read back and delete
// in the current folder on their own. A save under one of these names would be lost the next
// time the station uses it, so the save prompts refuse them.
#include <string>

namespace morvik {

constexpr const char* kTempStvFile = "temp.stv";   // the SSTV side's working picture
constexpr const char* kRepairFile = "repair.stv";  // the picture as it was before a repair
constexpr const char* kChunkFile = "temp.bin";     // eight rows of a screen capture being converted
constexpr int kStripFiles = 4;

// Strip file k (1..4) "k.bin": a fax picture's sections while it is loaded, saved or converted.
std::string StripFileName(int k);
// Recall file k (1..4) "r.k": the recall copy of a fax picture.
std::string RecallFileName(int k);

// True when `name` (a bare file name) is one of the working files above.
bool IsWorkingFileName(const std::string& name);

}  // namespace morvik
