#pragma once
// UTF-8 sequences in text that came from anywhere (file names, the air, a script).
#include <cstddef>
#include <string_view>

namespace morvik {

// The length of the well-formed UTF-8 sequence at text[i] (no overlong form, no surrogate,
// nothing past U+10FFFF), 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i);

}  // namespace morvik
