/*
 * Turns the raw bytes of a text file into UTF-8 with LF line ends. Decode looks at the byte-order
 * mark first: UTF-16 goes through FromUtf16, which rebuilds each character and encodes it with
 * AppendUtf8, while other input is used in place. Both paths then meet in the same zero-byte check
 * and line loop. A failure returns early with problem set and text still empty.
 */
#include "TextDecoding.h"

#include "Cp1251.h"

namespace text {
namespace {

// U+0416, for example, takes the two-byte branch and gives D0 96.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 after its byte-order mark; false for an odd length or a lone surrogate.
bool FromUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // A low surrogate met here has no partner, because a valid pair is consumed together below.
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return false;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(c, out);
  }
  return true;
}

}  // namespace

Decoded Decode(std::string_view bytes, bool lines1251) {
  Decoded decoded;
  std::string utf8;
  std::string_view text = bytes;
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    if (!FromUtf16(bytes.substr(2), bytes[0] == '\xFE', utf8)) {
      decoded.problem = "файл в UTF-16 с ошибкой кодировки";
      return decoded;
    }
    text = utf8;
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = bytes.substr(3);
  }
  // Checked after the UTF-16 conversion, whose zero high bytes would otherwise be refused here.
  if (text.find('\0') != std::string_view::npos) {
    decoded.problem =
        "файл в кодировке, которая не читается (нулевые байты: UTF-16 без метки порядка байтов "
        "или не текст); сохраните его как UTF-8, Windows-1251 или «Текст Юникод»";
    return decoded;
  }
  // Line by line, each line end made LF.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Judged per line, so one file may mix both encodings.
    decoded.text += lines1251 && !IsValidUtf8(line) ? Cp1251ToUtf8(line) : std::string(line);
    if (end == text.size()) break;
    decoded.text += '\n';
    // At the last byte compare sees only one character, so a final lone CR counts as one.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return decoded;
}

}  // namespace text
