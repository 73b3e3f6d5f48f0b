#pragma once
// Windows-1251, the encoding of the tracker's commands, the register and old
// settings files, converted to and from UTF-8. The one codec of the program.

#include <string>
#include <string_view>

// Each byte as its character; the one unused byte, 0x98, as U+FFFD.
std::string Cp1251ToUtf8(std::string_view bytes);

// Appends the Windows-1251 bytes of UTF-8 text to out. A character without
// such a byte (or a broken UTF-8 sequence) is written as '?', and the result
// is then false.
bool Utf8ToCp1251(std::string_view text, std::string& out);

bool IsValidUtf8(std::string_view bytes);
// The length of the UTF-8 sequence the bytes start with; 0 when they start
// with none (or are empty).
std::size_t Utf8SequenceLength(std::string_view bytes);
