#pragma once
// Keyboard scripts (--keys, --keys-file): plain characters, {enter}, {esc}, {bs}, {tab},
// {space}, {f1}..{f10}, {up}, {down}, {left}, {right}, {{ for a literal brace, and {+N} to let N
// seconds of virtual time pass before the key that follows is pressed.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/keys.h"

namespace morvik {

struct ScriptItem {
  bool is_delay = false;
  double delay_seconds = 0.0;  // for a delay item
  Key key;                     // for a key item
};

using KeyScript = std::vector<ScriptItem>;

class KeyScriptError : public std::runtime_error {
 public:
  KeyScriptError(std::size_t position, const std::string& fault)
      : std::runtime_error("key script, position " + std::to_string(position + 1) + ": " + fault),
        position_(position),
        fault_(fault) {}
  std::size_t position() const { return position_; }  // 0-based offset into the script text
  const std::string& fault() const { return fault_; }  // what is wrong, without the position

 private:
  std::size_t position_;
  std::string fault_;
};

// Throws KeyScriptError naming the position of the first fault.
KeyScript ParseKeyScript(std::string_view text);

}  // namespace morvik
