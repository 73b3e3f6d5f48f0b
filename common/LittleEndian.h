#pragma once
// Little-endian unsigned numbers, as dBase headers and the tracker's binary
// replies keep them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The number in bytes [at, at + length); length is at most 4 and the bytes
// must be there.
inline std::uint32_t ReadLittleEndian(std::string_view bytes, std::size_t at, std::size_t length) {
  std::uint32_t value = 0;
  for (std::size_t i = length; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

inline std::string LittleEndianBytes(std::uint32_t value, std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}
