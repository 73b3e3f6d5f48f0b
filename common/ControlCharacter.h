#pragma once
// The one rule of what a control character is: below 0x20, or 0x7F. None
// belongs in a field, a setting, a register value or a tracker command.

#include <algorithm>
#include <string>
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

// A UTF-8 text as a terminal should show it: every control character made
// visible (\t, \n, \r, \xHH, and the C1 controls of UTF-8 as \u0080 to
// \u009f), so that text from a file or a tracker can neither move the
// cursor, retitle the terminal, nor forge a line of its own.
inline std::string Visible(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (IsControlCharacter(byte)) {
      shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += std::string("\\u00") + kHex[next >> 4] + kHex[next & 15];
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}
