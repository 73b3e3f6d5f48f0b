/*
 * Finds settings in the shared tables and judges text against them. ValueProblem tests characters
 * and length and gives a message for the user, while OfKind tests whether the text makes sense as
 * a number, address or port; neither calls the other. TrackerRow holds one string per entry of
 * kColumns, reached by column name. The checks at the end run at build time and stop the build
 * when the tables disagree.
 */
#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tracker {
namespace {

// The position in kColumns is also the index into a TrackerRow's values, so both follow one order.
std::size_t ColumnIndex(std::string_view column) {
  for (std::size_t index = 0; index < kColumnCount; ++index) {
    if (column == kColumns[index]->column.name) return index;
  }
  throw std::out_of_range("no register column " + std::string(column));
}

}  // namespace

const Setting& SettingOf(const Control& control) {
  for (const Setting& setting : kSettings) {
    if (setting.control == control) return setting;
  }
  throw std::out_of_range("a control without a setting");
}

// The log uses these names as column titles and looks them up in an existing header, so renaming a
// section or key makes Append refuse logs begun under the old name.
std::string KeyName(const Setting& setting) {
  if (setting.ini.section != nullptr) {
    return std::string("[") + setting.ini.section + "] " + setting.ini.key;
  }
  return *setting.label != '\0' ? setting.label : setting.column.name;
}

std::optional<std::string> ValueProblem(const Setting& setting, std::string_view text, Rule rule) {
  const std::string field = std::string("В поле \"") + setting.label + "\" ";
  for (const char c : text) {
    if (TypingAccepts(setting.typing, static_cast<unsigned char>(c))) continue;
    if (setting.typing == Typing::Digits) return field + "вводятся только цифры";
    return field + "не вводится символ «" + std::string(1, c) + "»";
  }
  const std::size_t most = static_cast<std::size_t>(setting.maxTyped),
                    fewest = static_cast<std::size_t>(setting.minWritten);
  // LengthKept alone decides; the lines below only choose the wording. With minWritten and
  // maxTyped both 4, a refused "123" gets the "exactly" message under Rule::Written and the "at
  // least" one otherwise.
  if (LengthKept(setting, text.size(), rule == Rule::Written ? Length::Written : Length::Typed)) {
    return std::nullopt;
  }
  if (rule == Rule::Written && fewest > 0 && fewest == most) {
    return field + "должно быть ровно " + std::to_string(most) + " символа";
  }
  if (most > 0 && text.size() > most) {
    return field + "не больше " + std::to_string(most) + " символов";
  }
  return field + "не меньше " + std::to_string(fewest) + " символов";
}

bool ParseWholeNumber(std::string_view text, std::int64_t& value) {
  // Shuts out the leading blanks strtoll would skip. Misplaced signs get through here, but in
  // "1-2" strtoll stops at the "-", so the end check refuses it.
  if (text.empty() || text.find_first_not_of("+-0123456789") != std::string_view::npos) {
    return false;
  }
  const std::string copy(text);  // zero-terminated
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(copy.c_str(), &end, 10);
  // The result must fit 32 bits although value is wider: 2147483647 passes, 2147483648 does not.
  // On failure value is left untouched.
  if (*end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = parsed;
  return true;
}

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dotted decimal: four numbers 0-255. A name whose last label is all
// digits is taken for an address, as resolvers take it.
bool IsIpv4(std::string_view text) {
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    // The length is tested before stoi, which would throw on a number too long for int.
    if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (dot == text.size()) return parts + 1 == 4;
    start = dot + 1;
  }
}

// Labels of letters, digits and hyphens, 1-63 characters, neither starting
// nor ending with a hyphen, the last not all digits; 253 characters at most.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::string_view label;
  // The "<=" gives a trailing dot one more pass, where the empty label refuses "host.".
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    label = text.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const char c : label) {
      // isalnum follows the locale, so the 0x80 bound keeps letters to ASCII.
      if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) &&
          c != '-') {
        return false;
      }
    }
    start = dot + 1;
  }
  return !AllDigits(label);
}

}  // namespace

bool OfKind(const Setting& setting, std::string_view text) {
  std::int64_t number = 0;
  switch (setting.kind) {
    case Kind::Text:
      return true;
    case Kind::WholeNumber:
      return ParseWholeNumber(text, number);
    case Kind::ServerAddress:
      return IsIpv4(text) || IsHostName(text);
    case Kind::Port:
      // AllDigits refuses the sign ParseWholeNumber would take, as in "+80".
      return AllDigits(text) && text.size() <= 5 && ParseWholeNumber(text, number) && number >= 1 &&
             number <= 65535;
  }
  return false;
}

TrackerRow::TrackerRow() {
  // Numeric columns start at "0", so a new row never has an empty number.
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if (kColumns[column]->column.type == 'N') values[column] = "0";
  }
}

// Unlike a map, an unknown name throws instead of adding an entry.
std::string& TrackerRow::operator[](std::string_view column) {
  return values[ColumnIndex(column)];
}

const std::string& TrackerRow::operator[](std::string_view column) const {
  return values[ColumnIndex(column)];
}

}  // namespace tracker

namespace tracker {
namespace {

// The grid shows each of its columns once, in positions without a gap.
constexpr bool GridPositionsComplete() {
  // Three shown columns need positions 0, 1 and 2: with 0, 1, 3 nothing is found at 2, and with 0,
  // 1, 1 two are found at 1.
  int shown = 0;
  for (const Setting& setting : kSettings) shown += setting.grid.title != nullptr;
  for (int position = 0; position < shown; ++position) {
    int found = 0;
    for (const Setting& setting : kSettings) {
      found += setting.grid.title != nullptr && setting.grid.position == position;
    }
    if (found != 1) return false;
  }
  return true;
}
static_assert(GridPositionsComplete());

// Every exchange of the writing carries a setting, so it has something to send.
constexpr bool EveryWriteStepSends() {
  // A step added to kWriteSteps needs a setting whose write is its index, or the build stops.
  for (int step = 0; step < static_cast<int>(std::size(kWriteSteps)); ++step) {
    bool sends = false;
    for (const Setting& setting : kSettings) sends = sends || setting.write == step;
    if (!sends) return false;
  }
  return true;
}
static_assert(EveryWriteStepSends());

}  // namespace
}  // namespace tracker
