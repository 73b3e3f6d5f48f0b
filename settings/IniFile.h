#pragma once
// The settings file: an INI file read once at start and written once at exit.
//
// Section and key names match without regard to case. Values are UTF-8 text;
// a file that is not valid UTF-8 is read as Windows-1251 (files carried over
// from older installations). Lines that are not written are kept as they are.

#include <stdexcept>
#include <string>

namespace settings {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty.
  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  std::string ReadString(const char* section, const char* key, const std::string& fallback) const;
  // Decimal, or hexadecimal after "0x"; anything else gives the fallback.
  long ReadInteger(const char* section, const char* key, long fallback) const;
  bool ReadBool(const char* section, const char* key, bool fallback) const;

  void WriteString(const char* section, const char* key, const std::string& value);
  void WriteInteger(const char* section, const char* key, long value);
  void WriteBool(const char* section, const char* key, bool value);

  // Replaces the file at once, so that a crash never leaves half of it; a
  // new file is readable by its owner alone. Throws naming the path.
  void Save() const;

 private:
  struct Data;
  std::string path_;
  Data* data_;
};

// Parses an integer as the settings file writes it; false when it is none.
bool ParseInteger(const std::string& text, long& value);
// Windows-1251 bytes as UTF-8.
std::string Cp1251ToUtf8(const std::string& bytes);
bool IsValidUtf8(const std::string& bytes);

}  // namespace settings
