#pragma once
// The program's character set is Latin-1 (the glyph tables are indexed by it); the command line,
// key scripts and window text input arrive as UTF-8.
#include <string>
#include <string_view>

namespace morvik {

// Decodes UTF-8 into Latin-1: characters beyond Latin-1 become '?'; bytes that are not valid
// UTF-8 are kept as they stand (text that already is Latin-1 passes unchanged).
std::string Latin1FromUtf8(std::string_view text);

}  // namespace morvik
