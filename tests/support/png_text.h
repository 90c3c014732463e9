#pragma once
// The text chunks of a PNG file, read straight from its bytes.
#include <map>
#include <string>

namespace morvik::test {

// Key to text of every tEXt chunk; empty for a file that cannot be read.
std::map<std::string, std::string> PngTextChunks(const std::string& path);

}  // namespace morvik::test
