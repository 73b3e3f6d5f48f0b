#pragma once
// Values of a settings file or profile taken exactly or not at all: a
// number is a whole decimal number within its range, a text has no control
// character inside it. What is not is noted with its key and line, and the
// caller's default is given in its place.

#include <string>
#include <vector>

#include "IniFile.h"

namespace settings {

class CheckedValues {
 public:
  explicit CheckedValues(const IniFile& ini) : ini_(ini) {}

  std::string Text(const char* section, const char* key, const std::string& fallback);
  long Number(const char* section, const char* key, long fallback, long lowest, long highest);

  // "строка N: [SECTION] Key=value: why", one per value not taken, in the file's order.
  std::vector<std::string> Problems() const;

 private:
  void Note(const IniFile::Exact& value, const char* section, const char* key,
            const std::string& why);

  const IniFile& ini_;
  std::vector<std::pair<int, std::string>> problems_;  // with their lines
};

}  // namespace settings
