/*
 * Reads a batch's SIM cards into a multimap keyed by serial number. LoadSimList gets bounded,
 * decoded text from ReadInput, and ParseSimList takes it line by line: each line is trimmed and
 * split into cells, and the first that is neither blank nor a comment settles, through TitleLine,
 * which column is which. Only the serial number's value is judged here. The first bad line throws,
 * so a partial list is never returned.
 */
#include "SimList.h"

#include <array>
#include <sstream>
#include <vector>

#include "ControlCharacter.h"
#include "Cp1251.h"
#include "ProductionRecord.h"
#include "Profile.h"
#include "Settings.h"

namespace cli {
namespace {

// The longest phone number the window's phone field takes.

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Latin and Cyrillic capitals made small, in UTF-8; other bytes as they are.
std::string Lowered(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П
      out += '\xD0';
      out += static_cast<char>(next + 0x20);
      ++i;
    } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я
      // The small letters from р on have the lead byte 0xD1: Р is D0 A0 and becomes D1 80, while
      // П, D0 9F, keeps its lead byte and becomes D0 BF.
      out += '\xD1';
      out += static_cast<char>(next - 0x20);
      ++i;
    } else if (c == 0xD0 && next == 0x81) {  // Ё
      out += "\xD1\x91";
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

enum Column { kSerial, kPin, kPhone, kColumns };

// The column a title names, if it names one.
std::optional<Column> TitleOf(const std::string& text) {
  static const std::array<std::pair<const char*, Column>, 9> titles = {{
      {"серийный номер", kSerial},
      {"serial", kSerial},
      {"serial number", kSerial},
      {"pin", kPin},
      {"pin-код", kPin},
      {"телефон", kPhone},
      {"номер телефона", kPhone},
      {"phone", kPhone},
      {"phone number", kPhone},
  }};
  const std::string lowered = Lowered(text);
  for (const auto& [title, column] : titles) {
    if (lowered == title) return column;
  }
  return std::nullopt;
}

// The values of a line, as spreadsheets save CSV: separated by ";" (or by
// "," when the line has no ";"); nothing when a quote is left open.
std::optional<std::vector<std::string>> Split(const std::string& text) {
  return production::CsvCells(text, text.find(';') != std::string::npos ? ';' : ',');
}

// Where each column is, when the values are a line of titles.
std::optional<std::array<std::size_t, kColumns>> TitleLine(const std::vector<std::string>& values) {
  std::array<std::size_t, kColumns> at{};
  std::array<bool, kColumns> seen{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto column = TitleOf(values[i]);
    if (!column || seen[*column]) return std::nullopt;
    seen[*column] = true;
    at[*column] = i;
  }
  // No column is repeated by now, so three cells mean that each column was found. Fewer, as in
  // "serial;pin", would leave the phone's place at 0, the serial number's.
  if (values.size() != kColumns) return std::nullopt;
  return at;
}

std::optional<std::string> SerialProblem(const std::string& serial) {
  // The order of the tests protects stol: with one to five digits it neither throws nor overflows.
  // Leading zeros count towards the five: 00042 is taken as 42, 000042 is refused for its length
  // and 00000 for being zero.
  if (!AllDigits(serial) || serial.size() > 5 || std::stol(serial) == 0) {
    return "серийный номер должен быть числом от 1 до 99999: «" + serial + "»";
  }
  return std::nullopt;
}

}  // namespace

SimList LoadSimList(const std::string& path) {
  return ParseSimList(ReadInput(path, "список SIM-карт", kMostSimListBytes, true),
                      path == "-" ? "стандартный ввод" : path);
}

SimList ParseSimList(const std::string& text, const std::string& name) {
  SimList cards;
  std::array<std::size_t, kColumns> at = {kSerial, kPin, kPhone};
  bool first = true;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = name + ":" + std::to_string(number) + ": ";
    // Blank and comment lines count towards the limit too, as the number is the line's place in
    // the file, which the messages give.
    if (number > kMostSimListLines) {
      throw InputError(name + ": больше " + std::to_string(kMostSimListLines) +
                       " строк; разделите список на части");
    }
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::optional<std::vector<std::string>> split = Split(trimmed);
    if (!split) throw InputError(where + "кавычка не закрыта: " + trimmed);
    const std::vector<std::string>& values = *split;
    if (first) {
      first = false;
      if (const auto titles = TitleLine(values)) {
        at = *titles;
        continue;
      }
      // A first line that is not titles must already be data. The count is tested before
      // values[kSerial] is used, as the line may have fewer cells.
      if (values.size() != kColumns || SerialProblem(values[kSerial])) {
        throw InputError(where +
                         "первая строка — ни заголовки столбцов (серийный номер, PIN, телефон), "
                         "ни строка «серийный номер;PIN;телефон»: " +
                         trimmed);
      }
    }
    if (values.size() != kColumns) {
      throw InputError(where + "ожидается «серийный номер;PIN;телефон», найдено значений: " +
                       std::to_string(values.size()));
    }
    const std::string& serial = values[at[kSerial]];
    SimCard card{values[at[kPin]], values[at[kPhone]], number};
    // The serial number keys the line; its PIN and phone are values, which
    // the batch's checks refuse as any other source's (exit 5, not 2).
    if (const auto problem = SerialProblem(serial)) throw InputError(where + *problem);
    // A multimap puts an equal key after those it has, so two lines for one serial number stay in
    // the order of the file.
    cards.emplace(std::stol(serial), std::move(card));
  }
  // A list of titles alone, or of blank and comment lines, ends here.
  if (cards.empty()) {
    throw InputError(name + ": в списке нет ни одной строки «серийный номер;PIN;телефон»");
  }
  return cards;
}

}  // namespace cli
