/*
 * Builds the numbered names and matches a given name exactly, letter case included, against three
 * fixed names and, for k 1 to 4, both numbered forms.
 */
#include "store/working_files.h"

namespace morvik {

std::string StripFileName(int k) { return std::to_string(k) + ".bin"; }
std::string RecallFileName(int k) { return "r." + std::to_string(k); }

bool IsWorkingFileName(const std::string& name) {
  if (name == kTempStvFile || name == kRepairFile || name == kChunkFile) return true;
  for (int k = 1; k <= kStripFiles; ++k)
    if (name == StripFileName(k) || name == RecallFileName(k)) return true;
  return false;
}

}  // namespace morvik
