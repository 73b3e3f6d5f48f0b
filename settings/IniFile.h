#pragma once
// The settings file: an INI file read once at start and written once at exit.
//
// Section and key names match without regard to ASCII case, and the first
// section and key of a name win, as profile files are read. Values are UTF-8
// text, up to their first control character. Each line is read in its own
// encoding: UTF-8 when it is valid UTF-8, Windows-1251 otherwise (files
// carried over from older installations). A byte-order mark is passed over.
// Writing edits the file in place: a key that exists is rewritten on its own
// line, a missing one is added to the end of its section, and every other
// line stays as it was, byte for byte, line ends and byte-order mark
// included. Lines written go into a Windows-1251 file in Windows-1251.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most a settings file or profile holds: a larger one is none of ours.
inline constexpr std::size_t kMostIniBytes = 1 << 20;

class IniFile {
 public:
  // Reads the file when it exists; a missing file reads as empty, and so does
  // one that cannot be read, or read as a settings file (Problem says why,
  // and Save does not write it).
  explicit IniFile(std::string path);
  // The text of a file that has no path (read from a pipe); it cannot be saved.
  struct FromText {};
  IniFile(FromText, const std::string& bytes);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  std::string ReadString(const char* section, const char* key, const std::string& fallback) const;
  bool Has(const char* section, const char* key) const;
  // Why the file was not read; empty when it was, or is missing.
  const std::string& Problem() const;
  // A key's value with its line (counted from 1), and whether it is whole:
  // false when a control character inside it cut it short.
  struct Exact {
    std::string text;
    int line;
    bool whole;
  };
  std::optional<Exact> Find(const char* section, const char* key) const;
  // Decimal, or hexadecimal after "0x", of 32 bits; anything else gives the fallback.
  long ReadInteger(const char* section, const char* key, long fallback) const;
  // An entry's index: as ReadInteger, but a number beyond 32 bits gives -1
  // (no entry), not the fallback.
  int ReadIndex(const char* section, const char* key, int fallback) const;
  bool ReadBool(const char* section, const char* key, bool fallback) const;

  // Every key line, with the section it stands in ("" before the first) and
  // its line number, counted from 1.
  struct Entry {
    std::string section, key;
    int line;
  };
  std::vector<Entry> Entries() const;

  void WriteString(const char* section, const char* key, const std::string& value);
  void WriteInteger(const char* section, const char* key, long value);
  void WriteBool(const char* section, const char* key, bool value);

  // Replaces the file at once (the file a symbolic link points to), so that
  // a crash never leaves half of it; a new file is readable by its owner
  // alone, an existing one keeps its mode. A file the user may not write, or
  // one that is not a regular file, is left as it is. Throws naming the path.
  void Save() const;

 private:
  void Parse(const std::string& bytes);
  // The key's number, whatever its size; none when missing or not a number.
  std::optional<long> ReadNumber(const char* section, const char* key) const;

  struct Data;
  std::string path_;
  Data* data_;
};

// A value as the settings file writes it: in quotes where reading would
// otherwise lose its blanks at either end or its own quotes.
std::string QuotedValue(const std::string& value);
// Parses an integer as the settings file writes it; false when it is none.
bool ParseInteger(const std::string& text, long& value);
// A whole decimal number of 32 bits, an optional minus sign and digits, and
// nothing else: no blank, no plus, no hexadecimal, no other digits.
bool ParseDecimal(std::string_view text, long& value);

}  // namespace settings
