/*
 * Turns the text of a keyboard script into a list of key and delay items in one pass from left to
 * right. A plain character becomes one key item, while a braced word is either a delay or a name
 * looked up, in lower case, in a table built on first use. The first fault throws KeyScriptError
 * with its offset, so a caller gets the whole script or nothing.
 */
#include "platform/input/key_script.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace morvik {
namespace {

const std::map<std::string, Key>& NamedKeys() {
  static const std::map<std::string, Key> names = [] {
    std::map<std::string, Key> m{
        {"enter", Key{Key::kEnter}}, {"esc", Key{Key::kEscape}},    {"bs", Key{Key::kBackspace}},
        {"backspace", Key{Key::kBackspace}}, {"tab", Key{'\t'}},    {"space", Key{' '}},
        {"up", Key{Key::kUp}},       {"down", Key{Key::kDown}},     {"left", Key{Key::kLeft}},
        {"right", Key{Key::kRight}}};
    // f1 gets kF1 and f10 gets kF1 + 9, so these codes must stay consecutive.
    for (int i = 1; i <= 10; ++i) m["f" + std::to_string(i)] = Key{Key::kF1 + i - 1};
    return m;
  }();
  return names;
}

}  // namespace

KeyScript ParseKeyScript(std::string_view text) {
  KeyScript script;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '{') {
      if (c == '\n' || c == '\r') {  // line breaks in a script file are layout, not keys
        ++i;
        continue;
      }
      // The cast maps bytes above 127 to 128..255; a negative code would fail Key::IsCharacter.
      script.push_back({false, 0.0, Key{static_cast<unsigned char>(c)}});
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      script.push_back({false, 0.0, Key{'{'}});
      i += 2;
      continue;
    }
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) throw KeyScriptError(i, "'{' without a closing '}'");
    std::string name(text.substr(i + 1, close - i - 1));
    if (!name.empty() && name[0] == '+') {
      const std::string number = name.substr(1);
      char* end = nullptr;
      const double seconds = number.empty() ? -1.0 : std::strtod(number.c_str(), &end);
      // strtod skips leading blanks, hence the isspace test that refuses {+ 5}. The upper limit
      // keeps the nanosecond count, at most 1e16, within what llround can return.
      if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(seconds) || seconds < 0 ||
          seconds > 1e7 || std::isspace(static_cast<unsigned char>(number[0])))
        throw KeyScriptError(i, "bad delay {" + name + "}: expected {+SECONDS}");
      script.push_back({true, seconds, Key{}});
    } else {
      std::string lower;
      for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const auto it = NamedKeys().find(lower);
      if (it == NamedKeys().end()) throw KeyScriptError(i, "unknown key {" + name + "}");
      script.push_back({false, 0.0, it->second});
    }
    i = close + 1;
  }
  return script;
}

}  // namespace morvik
