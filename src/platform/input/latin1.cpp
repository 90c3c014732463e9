/*
 * Decodes UTF-8 one sequence at a time. When a sequence fails a check, its first byte alone is
 * copied and decoding resumes at the next byte, so bad input never throws.
 */
#include "platform/input/latin1.h"

namespace morvik {

std::string Latin1FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    bool valid = extra > 0 && i + static_cast<std::size_t>(extra) < text.size();
    // The mask keeps the lead byte's payload bits: for C3 A9 it is 1F and leaves 3, and the loop
    // then forms 3 << 6 | 29h = E9h.
    unsigned cp = lead & (0x3Fu >> extra);
    for (int k = 1; valid && k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    // Overlong forms (such as C0 80) are not valid UTF-8 either.
    constexpr unsigned kLowest[4] = {0, 0x80, 0x800, 0x10000};
    if (valid && cp < kLowest[extra]) valid = false;
    if (!valid) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    out += cp < 0x100 ? static_cast<char>(cp) : '?';
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace morvik
