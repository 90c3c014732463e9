#pragma once
// Keys as the program sees them: a character 0..255, or a key that produces no character.
#include <cstdint>

namespace morvik {

struct Key {
  int code = 0;  // 0..255: the character; kNonCharacterBase and up: keys without a character

  static constexpr int kNonCharacterBase = 0x100;
  static constexpr int kF1 = kNonCharacterBase + 1;  // kF1 .. kF1 + 9 are F1 .. F10
  static constexpr int kUp = kNonCharacterBase + 20;
  static constexpr int kDown = kNonCharacterBase + 21;
  static constexpr int kLeft = kNonCharacterBase + 22;
  static constexpr int kRight = kNonCharacterBase + 23;
  static constexpr int kOther = kNonCharacterBase + 99;

  static constexpr char kEnter = '\r';
  static constexpr char kEscape = 27;
  static constexpr char kBackspace = 8;

  bool IsCharacter() const { return code >= 0 && code < kNonCharacterBase; }
  // The character, or 0 for a key without one (0 matches no menu letter).
  char Character() const { return IsCharacter() ? static_cast<char>(code) : '\0'; }
  // The character in upper case (menus compare keys so); 0 for a key without one.
  char Upper() const {
    const char c = Character();
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool operator==(const Key&) const = default;
};

}  // namespace morvik
