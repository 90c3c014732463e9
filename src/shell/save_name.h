#pragma once
// The answer at a save prompt, checked before anything is written: an empty or folder-only
// answer would write a hidden ".480"/".stv", a line the reader cut at its limit a name the
// operator did not type, and a working file's name a picture the next repair, Q or load removes.
#include <string>
#include <string_view>

namespace morvik {

enum class SaveName {
  kGood,
  kNone,         // empty, ".", "..", or a folder ending in "/"
  kTooLong,      // reached the line reader's limit: characters may be missing
  kWorkingFile,  // with the extension, one of the station's working files in this folder
};

SaveName CheckSaveName(const std::string& answer, std::string_view extension);

}  // namespace morvik
