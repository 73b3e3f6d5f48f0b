// Feeds arbitrary bytes to the settings file's reader and the exact-value
// checks: every key read, as text and as a number, and written back, stays
// within the text and never crashes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "CheckedValues.h"
#include "IniFile.h"
#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)text::Decode(bytes, true);
  settings::IniFile ini(settings::IniFile::FromText{}, bytes);
  settings::CheckedValues values(ini);
  for (const settings::IniFile::Entry& entry : ini.Entries()) {
    // Names are asked for as C strings: one with a zero byte names another.
    if (entry.section.find('\0') != std::string::npos ||
        entry.key.find('\0') != std::string::npos) {
      continue;
    }
    const char* section = entry.section.c_str();
    const char* key = entry.key.c_str();
    // The exact value is the value read, on a line of the text; a key of a
    // later section of the same name is not read (the first one wins).
    const std::string text = ini.ReadString(section, key, "\x01");
    const auto exact = ini.Find(section, key);
    if (exact ? exact->text != text || exact->line < 1 : text != "\x01") std::abort();
    (void)values.Text(section, key, "");
    (void)values.Number(section, key, 0, -1, 65535);
    if (exact) ini.WriteString(section, key, text + "x");
  }
  (void)values.Problems();
  return 0;
}
