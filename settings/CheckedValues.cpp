/*
 * Looks up settings with a fallback for each, and gathers a message for every value that is
 * present but unusable, so that all of them can be shown together. A missing key gives the
 * fallback without a message.
 */
#include "CheckedValues.h"

#include <algorithm>

namespace settings {

void CheckedValues::Note(const IniFile::Exact& value, const char* section, const char* key,
                         const std::string& why) {
  problems_.emplace_back(value.line, "строка " + std::to_string(value.line) + ": [" + section +
                                         "] " + key + "=" + value.text + (value.whole ? "" : "…") +
                                         ": " + why);
}

// Values are asked for in the program's order, so the messages are sorted by line; the stable sort
// keeps those of one line as noted. It works on a copy and can be called again.
std::vector<std::string> CheckedValues::Problems() const {
  std::vector<std::pair<int, std::string>> sorted = problems_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> problems;
  for (auto& [line, problem] : sorted) problems.push_back(std::move(problem));
  return problems;
}

std::string CheckedValues::Text(const char* section, const char* key, const std::string& fallback) {
  const auto value = ini_.Find(section, key);
  if (!value) return fallback;
  if (value->whole) return value->text;
  Note(*value, section, key, "внутри значения управляющий символ (табуляция, CR или другой)");
  return fallback;
}

long CheckedValues::Number(const char* section, const char* key, long fallback, long lowest,
                           long highest) {
  const auto value = ini_.Find(section, key);
  if (!value) return fallback;
  long number = 0;
  // Both limits are allowed. With 1 to 10, "12" is noted and the fallback returned, which is not
  // itself checked.
  if (value->whole && ParseDecimal(value->text, number) && number >= lowest && number <= highest) {
    return number;
  }
  // Limits one apart, such as 0 and 1, are worded as a choice of two.
  Note(*value, section, key,
       highest - lowest == 1
           ? "ожидается " + std::to_string(lowest) + " или " + std::to_string(highest)
           : "ожидается целое число от " + std::to_string(lowest) + " до " +
                 std::to_string(highest));
  return fallback;
}

}  // namespace settings
