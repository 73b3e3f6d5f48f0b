#pragma once
// The one rule of what a control character is: below 0x20, or 0x7F. None
// belongs in a field, a setting, a register value or a tracker command.

#include <algorithm>
#include <string_view>

inline constexpr bool IsControlCharacter(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// For Windows-1251 or UTF-8 bytes: control characters are single bytes in both.
inline bool IsControlByte(char byte) {
  return IsControlCharacter(static_cast<unsigned char>(byte));
}

inline bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlByte);
}
