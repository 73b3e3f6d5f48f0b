/*
 * Converts between Windows-1251 and UTF-8 through one table holding the characters of the upper
 * 128 bytes; bytes below 0x80 are the same in both encodings and bypass it. Decoding indexes the
 * table and encoding searches it by value, so both directions rest on the same data. SequenceAt is
 * the one UTF-8 decoder here: the encoder, the length query and the validity check all go by its
 * verdict, so they agree on what is malformed. Nothing is kept between calls.
 */
#include "Cp1251.h"

#include <algorithm>
#include <iterator>

namespace {

// Code points of bytes 0x80 to 0xFF; 0 for the unused byte 0x98. Eight to a
// line, as the bytes go.
// clang-format off
constexpr char16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    // 0xC0 to 0xFF: А to я, in order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes are the most needed: the table and U+FFFD stay below 0x10000. The euro sign,
    // 0x20AC, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at bytes[i], 0 when there is none.
std::size_t SequenceAt(std::string_view bytes, std::size_t i, char32_t& c) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t extra;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    extra = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
  } else {
    return 0;
  }
  // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
  // counts as malformed.
  if (i + extra >= bytes.size()) return 0;
  // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes. For D0 90, 0xD0 gives 0x10, and the loop makes it 0x10 << 6 | 0x10 = 0x410, the
  // letter А.
  c = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  // Not overlong, no surrogate, nothing past the last character.
  const bool wellFormed = extra == 1 || (extra == 2 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ||
                          (extra == 3 && c >= 0x10000 && c <= 0x10FFFF);
  return wellFormed ? extra + 1 : 0;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // Two bytes fit each Cyrillic letter; signs that take three may still make the string grow.
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else {
      const char16_t c = kUpperHalf[b - 0x80];
      AppendUtf8(out, c != 0 ? c : 0xFFFD);
    }
  }
  return out;
}

bool Utf8ToCp1251(std::string_view text, std::string& out) {
  bool exact = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = SequenceAt(text, i, c);
    // A malformed byte is stepped over alone, so the loop always advances and each such byte gives
    // its own '?'.
    i += std::max<std::size_t>(length, 1);
    if (length != 0 && c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* found = std::find(std::begin(kUpperHalf), std::end(kUpperHalf), c);
    // The length is tested too, since a broken sequence leaves a partial value in c that might
    // match an entry; zero would match the slot of the unused byte 0x98.
    if (length == 0 || c == 0 || found == std::end(kUpperHalf)) {
      out += '?';
      exact = false;
    } else {
      // The index is the byte's distance from 0x80: А stands at 64, which gives 0xC0.
      out += static_cast<char>(0x80 + (found - std::begin(kUpperHalf)));
    }
  }
  return exact;
}

std::size_t Utf8SequenceLength(std::string_view bytes) {
  char32_t c;
  return SequenceAt(bytes, 0, c);
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    const std::size_t length = SequenceAt(bytes, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}
